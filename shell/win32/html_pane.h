// The script's Text and License as a web page: a child window of its own class laid over a
// dialog's text control, holding the system's web browser control as an in-place OLE object
// that loads the document from memory. Where the browser cannot be used the control shows the
// plain-text form instead.
#pragma once
#include <windows.h>

#include <string>

struct IWebBrowser2;

namespace zup::win {

class BrowserSite;

class HtmlPane {
public:
    HtmlPane() = default;
    ~HtmlPane();
    HtmlPane(const HtmlPane&) = delete;
    HtmlPane& operator=(const HtmlPane&) = delete;

    // Shows text over control: afterwards the pane covers the control with the page, or the
    // control is visible again and holds the plain text.
    void show_text(HINSTANCE instance, HWND control, const std::string& text);
    // Removes the pane window (and the browser with it); the control beneath stays hidden.
    void destroy_pane();
    bool loaded() const { return loaded_; }
    HWND window() const { return window_; }

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    void create_browser(HWND window);
    void load_document();
    void close_browser();

    HINSTANCE instance_ = nullptr;
    HWND window_ = nullptr;
    BrowserSite* site_ = nullptr;
    IWebBrowser2* browser_ = nullptr;
    std::string text_;
    bool ole_started_ = false;
    bool loaded_ = false;
};

}  // namespace zup::win
