#include "shell/win32/html_pane.h"

#include <exdisp.h>
#include <ole2.h>
#include <oleauto.h>

#include <cstring>

#include "html/html_text.h"
#include "platform/win32/win32_util.h"
#include "shell/win32/dialog.h"

namespace zup::win {

namespace {

constexpr char kClassName[] = "ZupHtmlClassName";
// How long the browser may take to give its document.
constexpr DWORD kDocumentWait = 10000;
// How long a browser may stay idle without a document before it is taken to give none.
constexpr DWORD kIdleGiveUp = 500;

// The browser is used on the Windows 95 family and on NT from version 5 on.
bool browser_usable() {
    // A failed version query counts as usable, since a browser that then does not work still ends
    // in the plain text. On NT, major version 4 gives false and 5 gives true.
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof(version);
    if (!GetVersionExA(&version)) return true;
    return !(version.dwPlatformId == VER_PLATFORM_WIN32_NT && version.dwMajorVersion >= 1 && version.dwMajorVersion <= 4);
}

// UTF-8 documents everywhere but on the Windows 95 family before build 1998.
bool document_in_utf8() {
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof(version);
    if (!GetVersionExA(&version)) return true;
    // On this platform the high word of the build number repeats the major and minor version, so
    // only the low word is compared: 950 gives false, 1998 gives true.
    return !(version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS && LOWORD(version.dwBuildNumber) < 1998);
}

}  // namespace

// The COM object the browser talks to: client site, in-place site, in-place frame and IDispatch
// through four interface pointers at its start, in that order.
class BrowserSite final : public IOleClientSite {
public:
    // The helpers only store the owner's address here. They forward QueryInterface and reference
    // counting to it, so the browser sees one object with one lifetime.
    explicit BrowserSite(HWND host) : in_place_site_(this), frame_(this), dispatch_(this), host_(host) {}

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IOleClientSite))
            *out = static_cast<IOleClientSite*>(this);
        else if (IsEqualIID(iid, IID_IOleInPlaceSite) || IsEqualIID(iid, IID_IOleWindow))
            *out = &in_place_site_;
        else if (IsEqualIID(iid, IID_IOleInPlaceFrame) || IsEqualIID(iid, IID_IOleInPlaceUIWindow))
            *out = &frame_;
        else if (IsEqualIID(iid, IID_IDispatch))
            *out = &dispatch_;
        else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        // One count serves all the interfaces, so a reference is taken whichever pointer went out,
        // but not for a refused one.
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++count_; }
    STDMETHODIMP_(ULONG) Release() override {
        const ULONG left = --count_;
        if (left == 0) delete this;
        return left;
    }

    // IOleClientSite
    STDMETHODIMP SaveObject() override { return E_NOTIMPL; }
    STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
    // The site belongs to no container, so the output is nulled for callers that look at it
    // despite the error code.
    STDMETHODIMP GetContainer(IOleContainer** container) override {
        if (container != nullptr) *container = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP ShowObject() override { return S_OK; }
    STDMETHODIMP OnShowWindow(BOOL) override { return S_OK; }
    STDMETHODIMP RequestNewObjectLayout() override { return E_NOTIMPL; }

    HWND host() const { return host_; }
    IUnknown*& browser_unknown() { return browser_; }
    RECT& rect() { return rect_; }

private:
    // close_browser sets browser_ to null after releasing it, so the reference is not dropped
    // twice.
    ~BrowserSite() {
        if (browser_ != nullptr) browser_->Release();
    }

    // A host window that is already destroyed gives S_FALSE and leaves the output untouched.
    HRESULT get_window(HWND* window) const {
        if (!IsWindow(host_)) return S_FALSE;
        *window = host_;
        return S_OK;
    }

    class InPlaceSite : public IOleInPlaceSite {
    public:
        explicit InPlaceSite(BrowserSite* owner) : owner_(owner) {}
        STDMETHODIMP QueryInterface(REFIID iid, void** out) override { return owner_->QueryInterface(iid, out); }
        STDMETHODIMP_(ULONG) AddRef() override { return owner_->AddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return owner_->Release(); }
        STDMETHODIMP GetWindow(HWND* window) override { return owner_->get_window(window); }
        STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
        STDMETHODIMP CanInPlaceActivate() override { return S_OK; }
        STDMETHODIMP OnInPlaceActivate() override { return S_OK; }
        STDMETHODIMP OnUIActivate() override { return S_OK; }
        STDMETHODIMP GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document, RECT* position,
                                      RECT* clip, OLEINPLACEFRAMEINFO* info) override {
            *frame = &owner_->frame_;
            // The frame pointer goes out as a counted reference, which the browser gives back
            // through Frame::Release.
            owner_->AddRef();
            *document = nullptr;
            // The browser gets the host's whole client area, unclipped. The null document window
            // tells it that frame and document share one window.
            RECT client{};
            GetClientRect(owner_->host_, &client);
            *position = client;
            *clip = client;
            info->cb = sizeof(OLEINPLACEFRAMEINFO);
            info->fMDIApp = FALSE;
            info->hwndFrame = owner_->host_;
            info->haccel = nullptr;
            info->cAccelEntries = 0;
            return S_OK;
        }
        STDMETHODIMP Scroll(SIZE) override { return E_NOTIMPL; }
        STDMETHODIMP OnUIDeactivate(BOOL) override { return E_NOTIMPL; }
        STDMETHODIMP OnInPlaceDeactivate() override { return S_OK; }
        STDMETHODIMP DiscardUndoState() override { return E_NOTIMPL; }
        STDMETHODIMP DeactivateAndUndo() override { return E_NOTIMPL; }
        STDMETHODIMP OnPosRectChange(LPCRECT) override { return S_OK; }

    private:
        BrowserSite* owner_;
    };

    // The pane has no menus or toolbars to share, so requests for menus and border space are
    // refused.
    class Frame : public IOleInPlaceFrame {
    public:
        explicit Frame(BrowserSite* owner) : owner_(owner) {}
        STDMETHODIMP QueryInterface(REFIID iid, void** out) override { return owner_->QueryInterface(iid, out); }
        STDMETHODIMP_(ULONG) AddRef() override { return owner_->AddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return owner_->Release(); }
        STDMETHODIMP GetWindow(HWND* window) override { return owner_->get_window(window); }
        STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
        STDMETHODIMP GetBorder(LPRECT) override { return E_NOTIMPL; }
        STDMETHODIMP RequestBorderSpace(LPCBORDERWIDTHS) override { return E_NOTIMPL; }
        STDMETHODIMP SetBorderSpace(LPCBORDERWIDTHS) override { return E_NOTIMPL; }
        STDMETHODIMP SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) override { return E_NOTIMPL; }
        STDMETHODIMP InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override { return E_NOTIMPL; }
        STDMETHODIMP SetMenu(HMENU, HOLEMENU, HWND) override { return E_NOTIMPL; }
        STDMETHODIMP RemoveMenus(HMENU) override { return E_NOTIMPL; }
        STDMETHODIMP SetStatusText(LPCOLESTR) override { return S_OK; }
        STDMETHODIMP EnableModeless(BOOL) override { return E_NOTIMPL; }
        STDMETHODIMP TranslateAccelerator(LPMSG, WORD) override { return S_OK; }

    private:
        BrowserSite* owner_;
    };

    // Controls ask their container for ambient properties through IDispatch. This one knows no
    // names and no members, so the browser keeps its own defaults.
    class Dispatch : public IDispatch {
    public:
        explicit Dispatch(BrowserSite* owner) : owner_(owner) {}
        STDMETHODIMP QueryInterface(REFIID iid, void** out) override { return owner_->QueryInterface(iid, out); }
        STDMETHODIMP_(ULONG) AddRef() override { return owner_->AddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return owner_->Release(); }
        STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
        STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
        STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID* ids) override {
            if (ids != nullptr) ids[0] = DISPID_UNKNOWN;
            return DISP_E_UNKNOWNNAME;
        }
        STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
            return DISP_E_MEMBERNOTFOUND;
        }

    private:
        BrowserSite* owner_;
    };

    InPlaceSite in_place_site_;
    Frame frame_;
    Dispatch dispatch_;
    // Starts at 1 for the reference HtmlPane holds in site_, which WM_DESTROY releases.
    ULONG count_ = 1;
    HWND host_;
    IUnknown* browser_ = nullptr;
    // Still all zero when create_browser passes it to DoVerb; WM_SIZE fills it in.
    RECT rect_{};
};

// OLE is initialised per thread, so the pane must be destroyed on the thread that called
// show_text.
HtmlPane::~HtmlPane() {
    if (ole_started_) OleUninitialize();
}

void HtmlPane::destroy_pane() {
    // DestroyWindow sends WM_DESTROY before it returns, so browser and site are already released
    // when window_ is cleared. A second call does nothing.
    if (window_ != nullptr) DestroyWindow(window_);
    window_ = nullptr;
}

void HtmlPane::show_text(HINSTANCE instance, HWND control, const std::string& text) {
    if (!ole_started_) {
        OleInitialize(nullptr);
        ole_started_ = true;
    }
    loaded_ = false;
    ShowWindow(control, SW_HIDE);
    WNDCLASSEXA window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.style = CS_DBLCLKS | CS_OWNDC | CS_SAVEBITS;
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = instance;
    window_class.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    window_class.lpszClassName = kClassName;
    RegisterClassExA(&window_class);  // a second registration fails harmlessly
    instance_ = instance;
    text_ = text;

    RECT rect{};
    GetWindowRect(control, &rect);
    const HWND parent = GetParent(control);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
    destroy_pane();
    // The window procedure builds the browser and loads the document during this call.
    window_ = CreateWindowExA(0, kClassName, nullptr, WS_CHILD, rect.left + 1, rect.top, rect.right - rect.left - 2,
                    rect.bottom - rect.top, parent, nullptr, instance_, this);
    if (window_ != nullptr) {
        ShowWindow(window_, SW_SHOW);
        UpdateWindow(window_);
    }
    if (loaded_) return;

    destroy_pane();
    ShowWindow(control, SW_SHOW);
    set_window_text(control, plain_text_for_display(text));
}

LRESULT CALLBACK HtmlPane::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // WM_NCCREATE comes before WM_CREATE and carries the creation parameter, so the pane is
    // already stored when the browser is to be built. Messages before that get only the default
    // handling.
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lparam);
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* pane = reinterpret_cast<HtmlPane*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (pane != nullptr) {
        switch (message) {
        case WM_CREATE:
            // A failed browser does not stop the window's creation: DefWindowProcA still answers
            // WM_CREATE, and show_text looks at loaded_ instead.
            pane->create_browser(window);
            break;
        case WM_SIZE:
            if (pane->site_ != nullptr && pane->browser_ != nullptr) {
                RECT& rect = pane->site_->rect();
                // Windows sends WM_SIZE right after WM_CREATE too, which is how the browser gets
                // its first real size.
                rect = RECT{0, 0, LOWORD(lparam), HIWORD(lparam)};
                IOleInPlaceObject* in_place = nullptr;
                if (SUCCEEDED(pane->browser_->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&in_place)))) {
                    in_place->SetObjectRects(&rect, &rect);
                    in_place->Release();
                }
            }
            break;
        case WM_DESTROY:
            // The order matters: the pane's own IWebBrowser2 reference goes first, then
            // close_browser detaches the browser through site_, and only then is the site
            // released. The null browser_ also ends a wait in load_document that dispatched this
            // message.
            if (pane->browser_ != nullptr) {
                pane->browser_->Release();
                pane->browser_ = nullptr;
            }
            if (pane->site_ != nullptr) {
                pane->close_browser();
                pane->site_->Release();
                pane->site_ = nullptr;
            }
            break;
        default:
            break;
        }
    }
    return DefWindowProcA(window, message, wparam, lparam);
}

void HtmlPane::create_browser(HWND window) {
    if (!browser_usable()) return;
    // CreateWindowExA has not returned yet, so the handle is stored here for a destroy_pane called
    // while load_document dispatches messages.
    window_ = window;
    site_ = new (std::nothrow) BrowserSite(window);
    if (site_ == nullptr) return;

    CLSID clsid{};
    // Refers to the site's own field, so the browser created below belongs to the site from the
    // start.
    IUnknown*& unknown = site_->browser_unknown();
    if (SUCCEEDED(CLSIDFromString(const_cast<LPOLESTR>(L"Shell.Explorer"), &clsid)))
        CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IUnknown,
                         reinterpret_cast<void**>(&unknown));
    // Without the control there is nothing to wait for: show_text falls back at once.
    if (unknown == nullptr) return;

    IOleObject* object = nullptr;
    if (SUCCEEDED(unknown->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&object)))) {
        // The site must be attached before activation, as the browser asks it for the in-place
        // window and frame.
        object->SetClientSite(site_);
        object->Release();
    }
    IPersistStreamInit* persist = nullptr;
    if (SUCCEEDED(unknown->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist)))) {
        persist->InitNew();
        persist->Release();
    }
    if (SUCCEEDED(unknown->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&object)))) {
        object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site_, 0, window, &site_->rect());
        object->DoVerb(OLEIVERB_SHOW, nullptr, site_, 0, window, &site_->rect());
        object->Release();
    }
    if (SUCCEEDED(unknown->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&object)))) {
        object->DoVerb(OLEIVERB_UIACTIVATE, nullptr, site_, 0, window, &site_->rect());
        object->Release();
    }
    unknown->AddRef();
    // Success gives browser_ a counted reference of its own, released in WM_DESTROY. Failure
    // leaves it null, and load_document then returns with loaded_ still false.
    if (SUCCEEDED(unknown->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(&browser_))))
        browser_->put_Offline(VARIANT_TRUE);
    else
        browser_ = nullptr;
    unknown->Release();
    load_document();
}

void HtmlPane::load_document() {
    if (browser_ == nullptr) return;
    VARIANT empty;
    VariantInit(&empty);
    BSTR url = SysAllocString(L"about:blank");
    const HRESULT navigated = browser_->Navigate(url, &empty, &empty, &empty, &empty);
    SysFreeString(url);
    // A browser that cannot even go to a blank page will not give a document either.
    if (FAILED(navigated)) return;

    const std::string document = build_html_document(text_, document_in_utf8());
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, document.size() + 1);
    if (block == nullptr) return;
    void* bytes = GlobalLock(block);
    std::memcpy(bytes, document.data(), document.size());
    GlobalUnlock(block);
    IStream* stream = nullptr;
    if (FAILED(CreateStreamOnHGlobal(block, TRUE, &stream))) {
        GlobalFree(block);
        return;
    }

    // Wait for the document, keeping the dialog's messages flowing. A browser that is not busy
    // and has no document for a while is not loading one (a control without its HTML engine):
    // the text then falls back at once instead of after the whole wait.
    IDispatch* document_object = nullptr;
    const DWORD start = GetTickCount();
    DWORD idle_since = start;
    for (;;) {
        document_object = nullptr;
        if (SUCCEEDED(browser_->get_Document(&document_object)) && document_object != nullptr) break;
        const DWORD now = GetTickCount();
        if (now - start >= kDocumentWait) break;
        VARIANT_BOOL busy = VARIANT_FALSE;
        if (SUCCEEDED(browser_->get_Busy(&busy)) && busy != VARIANT_FALSE) idle_since = now;
        if (now - idle_since >= kIdleGiveUp) break;
        MSG message;
        if (PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE)) {
            if (GetMessageW(&message, nullptr, 0, 0) > 0) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
        } else {
            Sleep(1);
        }
        if (browser_ == nullptr) break;  // the pane went away meanwhile
    }
    if (document_object != nullptr) {
        IPersistStreamInit* persist = nullptr;
        if (SUCCEEDED(document_object->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist)))) {
            if (SUCCEEDED(persist->InitNew())) loaded_ = SUCCEEDED(persist->Load(stream));
            persist->Release();
        }
        document_object->Release();
    }
    stream->Release();
}

// Needs site_ still held, as the browser pointer lives there. Detaching the client site makes the
// browser release its references to the site; otherwise the two could keep each other alive.
void HtmlPane::close_browser() {
    IUnknown*& unknown = site_->browser_unknown();
    if (unknown == nullptr) return;
    IOleObject* object = nullptr;
    if (SUCCEEDED(unknown->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&object)))) {
        object->Close(OLECLOSE_NOSAVE);
        object->SetClientSite(nullptr);
        object->Release();
    }
    IOleInPlaceObject* in_place = nullptr;
    if (SUCCEEDED(unknown->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&in_place)))) {
        in_place->UIDeactivate();
        in_place->InPlaceDeactivate();
        in_place->Release();
    }
    unknown->Release();
    unknown = nullptr;
}

}  // namespace zup::win
