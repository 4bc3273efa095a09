#include "pack/pe_version.h"

#include <algorithm>
#include <cstring>

#include "pack/pe_image.h"

namespace zup {

namespace {

constexpr uint32_t kLanguageEnglishUs = 0x0409;
constexpr uint16_t kCodePageUnicode = 1200;

void set2(std::vector<uint8_t>& b, size_t at, uint32_t v) { store_le16(&b[at], uint16_t(v)); }
void set4(std::vector<uint8_t>& b, size_t at, uint32_t v) { store_le32(&b[at], v); }
void put2(std::vector<uint8_t>& b, uint32_t v) {
    b.resize(b.size() + 2);
    store_le16(&b[b.size() - 2], uint16_t(v));
}
void put4(std::vector<uint8_t>& b, uint32_t v) {
    b.resize(b.size() + 4);
    store_le32(&b[b.size() - 4], v);
}
void pad_to(std::vector<uint8_t>& b, size_t unit) {
    while (b.size() % unit != 0) b.push_back(0);
}
uint32_t align_up(uint32_t value, uint32_t unit) { return unit == 0 ? value : (value + unit - 1) / unit * unit; }

std::u16string utf16_of(const std::string& text) {
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        const uint8_t c = uint8_t(text[i]);
        uint32_t code = c;
        size_t length = 1;
        // The lead byte decides the length of the sequence and keeps only its payload bits; the
        // loop below adds 6 bits for each following byte.
        if (c >= 0xF0) length = 4, code = c & 0x07;
        else if (c >= 0xE0) length = 3, code = c & 0x0F;
        else if (c >= 0xC0) length = 2, code = c & 0x1F;
        // A sequence cut off by the end of the text turns into '?' and uses up one byte, so the
        // loop below cannot read past the end.
        if (i + length > text.size()) length = 1, code = '?';
        for (size_t k = 1; k < length; ++k) code = (code << 6) | (uint8_t(text[i + k]) & 0x3F);
        i += length;
        // Code points beyond 16 bits need a surrogate pair: U+1F600 less 0x10000 is 0xF600, whose
        // upper part 0x3D gives D83D and whose low ten bits 0x200 give DE00.
        if (code >= 0x10000) {
            code -= 0x10000;
            out.push_back(char16_t(0xD800 + (code >> 10)));
            out.push_back(char16_t(0xDC00 + (code & 0x3FF)));
        } else {
            out.push_back(char16_t(code));
        }
    }
    return out;
}

// Named entries first, by name (letters folded), then numbered entries by number.
void sort_entries(std::vector<ResNode>& entries) {
    std::stable_sort(entries.begin(), entries.end(), [](const ResNode& a, const ResNode& b) {
        // Windows looks entries up by searching a sorted table, so an entry out of order may not
        // be found. The names are folded in copies, which leaves the stored spelling as it was.
        if (a.named != b.named) return a.named;
        if (!a.named) return a.id < b.id;
        auto upper = [](std::u16string s) {
            for (char16_t& c : s)
                if (c >= 'a' && c <= 'z') c = char16_t(c - 'a' + 'A');
            return s;
        };
        return upper(a.name) < upper(b.name);
    });
}

// Writes the tree for a section at rva base: directories, names, data entries, data.
std::vector<uint8_t> serialise(const ResNode& root, uint32_t base) {
    // The list grows while it is walked, which puts the directories in breadth-first order with
    // the root at offset 0. The lists hold pointers into the tree, and index_of finds a node by
    // its address, so the tree must not change or be copied during this call.
    std::vector<const ResNode*> directories = {&root};
    std::vector<const ResNode*> names, leaves;
    for (size_t i = 0; i < directories.size(); ++i)
        for (const ResNode& child : directories[i]->children) {
            if (child.named) names.push_back(&child);
            (child.directory ? directories : leaves).push_back(&child);
        }
    // Offsets of everything, in the order written.
    size_t at = 0;
    // All offsets are fixed before a byte is written, because directories point forward to names
    // and data. A tree with only one version entry has directories at 0, 24 and 48, its data entry
    // at 72 and its data at 88. The rounding here must match the pad_to calls below, or the stored
    // offsets would miss their targets.
    std::vector<size_t> directory_at, name_at, leaf_at, data_at;
    for (const ResNode* d : directories) {
        directory_at.push_back(at);
        at += 16 + d->children.size() * 8;
    }
    for (const ResNode* n : names) {
        name_at.push_back(at);
        at += 2 + n->name.size() * 2;
    }
    at = (at + 3) & ~size_t(3);
    for (size_t i = 0; i < leaves.size(); ++i) {
        leaf_at.push_back(at);
        at += 16;
    }
    for (const ResNode* l : leaves) {
        at = (at + 7) & ~size_t(7);
        data_at.push_back(at);
        at += l->data.size();
    }
    auto index_of = [](const std::vector<const ResNode*>& list, const ResNode* node) {
        return size_t(std::find(list.begin(), list.end(), node) - list.begin());
    };
    std::vector<uint8_t> out;
    for (const ResNode* d : directories) {
        put4(out, d->characteristics);
        put4(out, d->timestamp);
        put2(out, d->major);
        put2(out, d->minor);
        const size_t named = size_t(std::count_if(d->children.begin(), d->children.end(), [](const ResNode& c) { return c.named; }));
        put2(out, uint32_t(named));
        put2(out, uint32_t(d->children.size() - named));
        for (const ResNode& c : d->children) {
            put4(out, c.named ? 0x80000000u | uint32_t(name_at[index_of(names, &c)]) : c.id);
            put4(out, c.directory ? 0x80000000u | uint32_t(directory_at[index_of(directories, &c)])
                                  : uint32_t(leaf_at[index_of(leaves, &c)]));
        }
    }
    for (const ResNode* n : names) {
        put2(out, uint32_t(n->name.size()));
        for (char16_t c : n->name) put2(out, c);
    }
    pad_to(out, 4);
    for (size_t i = 0; i < leaves.size(); ++i) {
        // The only place where base enters: the loader expects an RVA for the data itself, while
        // links between the parts of the tree are offsets within the section.
        put4(out, base + uint32_t(data_at[i]));
        put4(out, uint32_t(leaves[i]->data.size()));
        put4(out, leaves[i]->codepage);
        put4(out, 0);
    }
    for (const ResNode* l : leaves) {
        pad_to(out, 8);
        out.insert(out.end(), l->data.begin(), l->data.end());
    }
    return out;
}

// One block of the version resource: length, value length, type, key, value, children.
std::vector<uint8_t> version_block(const std::u16string& key, const std::vector<uint8_t>& value, uint16_t value_length,
                                   bool text, const std::vector<std::vector<uint8_t>>& children) {
    std::vector<uint8_t> b;
    // The length is not known yet; this placeholder is overwritten once the children are in.
    put2(b, 0);
    put2(b, value_length);
    put2(b, text ? 1 : 0);
    for (char16_t c : key) put2(b, c);
    put2(b, 0);
    // The value starts on a 4-byte boundary. For the key VS_VERSION_INFO that is 6 bytes of header
    // plus 32 of key and terminator, 38, padded to 40. Children start on such a boundary too, so
    // the alignment holds inside the parent as well.
    pad_to(b, 4);
    b.insert(b.end(), value.begin(), value.end());
    for (const std::vector<uint8_t>& child : children) {
        pad_to(b, 4);
        b.insert(b.end(), child.begin(), child.end());
    }
    // The length covers the padding between children but none after the last one; a reader has to
    // round up to reach the next block.
    set2(b, 0, uint32_t(b.size()));
    return b;
}

// "1.2.3.4" as the two 32-bit halves of a fixed version; missing parts are 0.
void version_numbers(const std::string& text, uint32_t& high, uint32_t& low) {
    uint32_t parts[4] = {0, 0, 0, 0};
    size_t part = 0;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            // Each part is held to 16 bits, so 70000 becomes 65535 and further digits cannot
            // overflow. The first other character, or a fourth dot, ends the reading: "2.1 beta"
            // gives 2.1.0.0.
            parts[part] = std::min<uint32_t>(parts[part] * 10 + uint32_t(c - '0'), 0xFFFF);
        } else if (c == '.' && part < 3) {
            ++part;
        } else {
            break;
        }
    }
    high = (parts[0] << 16) | parts[1];
    low = (parts[2] << 16) | parts[3];
}

std::vector<uint8_t> version_resource(const VersionStrings& strings) {
    std::string file_version, product_version;
    for (const auto& [key, value] : strings) {
        if (key == "FileVersion") file_version = value;
        if (key == "ProductVersion") product_version = value;
    }
    // Each version stands in for the other when that one is absent or empty, so the fixed numbers
    // agree with the single version given. With neither, both are 0.0.0.0. Of duplicate keys the
    // last one counts here, though all of them are written as strings.
    if (file_version.empty()) file_version = product_version;
    if (product_version.empty()) product_version = file_version;
    std::vector<uint8_t> fixed;
    uint32_t file_high, file_low, product_high, product_low;
    version_numbers(file_version, file_high, file_low);
    version_numbers(product_version, product_high, product_low);
    for (uint32_t v : {0xFEEF04BDu, 0x00010000u, file_high, file_low, product_high, product_low, 0x3Fu, 0u,
                       0x00040004u /* VOS_NT_WINDOWS32 */, 1u /* VFT_APP */, 0u, 0u, 0u})
        put4(fixed, v);
    std::vector<std::vector<uint8_t>> texts;
    for (const auto& [key, value] : strings) {
        std::vector<uint8_t> v;
        const std::u16string wide = utf16_of(value);
        for (char16_t c : wide) put2(v, c);
        put2(v, 0);
        // For text the value length counts 16-bit units with the terminating zero, not bytes:
        // "1.2" is stored as 4. The binary blocks below give theirs in bytes.
        texts.push_back(version_block(utf16_of(key), v, uint16_t(wide.size() + 1), true, {}));
    }
    // The table's key spells language 0x0409 and code page 0x04B0 (1200) in hexadecimal. It must
    // agree with the Translation pair below, from which programs derive the table to look in.
    const std::vector<uint8_t> table = version_block(u"040904B0", {}, 0, true, texts);
    const std::vector<uint8_t> string_info = version_block(u"StringFileInfo", {}, 0, true, {table});
    std::vector<uint8_t> translation;
    put2(translation, kLanguageEnglishUs);
    put2(translation, kCodePageUnicode);
    const std::vector<uint8_t> var = version_block(u"Translation", translation, 4, false, {});
    const std::vector<uint8_t> var_info = version_block(u"VarFileInfo", {}, 0, true, {var});
    return version_block(u"VS_VERSION_INFO", fixed, uint16_t(fixed.size()), false, {string_info, var_info});
}

// The PE checksum: 16-bit one's-complement sum of the file's words (the checksum field counted
// as zero), plus the file's length.
uint32_t pe_checksum(const std::vector<uint8_t>& image, size_t checksum_at) {
    uint64_t sum = 0;
    for (size_t i = 0; i + 1 < image.size() + 1; i += 2) {
        if (i == checksum_at || i == checksum_at + 2) continue;
        uint32_t word = image[i];
        if (i + 1 < image.size()) word |= uint32_t(image[i + 1]) << 8;
        sum += word;
        // The carry is folded back at once: 0xFFFF + 2 = 0x10001 becomes 2. An odd last byte
        // counts as the low half of a word whose high half is zero.
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    sum = (sum & 0xFFFF) + (sum >> 16);
    return uint32_t(sum) + uint32_t(image.size());
}

// Accepted key on the left, name in the resource on the right; the full names are accepted as
// well. Version is not here because parse_version_info handles it apart: it can fill two strings.
const char* const kShortKeys[][2] = {
    {"Product", "ProductName"},       {"Company", "CompanyName"},       {"Description", "FileDescription"},
    {"Copyright", "LegalCopyright"},  {"Trademarks", "LegalTrademarks"}, {"Comments", "Comments"},
    {"FileVersion", "FileVersion"},   {"ProductVersion", "ProductVersion"}, {"InternalName", "InternalName"},
    {"OriginalFilename", "OriginalFilename"}, {"ProductName", "ProductName"}, {"CompanyName", "CompanyName"},
    {"FileDescription", "FileDescription"}, {"LegalCopyright", "LegalCopyright"},
    {"LegalTrademarks", "LegalTrademarks"},
};

const char* standard_key(const std::string& key) {
    for (const auto& pair : kShortKeys)
        if (key == pair[0]) return pair[1];
    return nullptr;
}

// Whether a "Key=" starts at position at (letters only, then '=').
bool key_follows(const std::string& text, size_t at) {
    size_t end = at;
    while (end < text.size() && ((text[end] >= 'A' && text[end] <= 'Z') || (text[end] >= 'a' && text[end] <= 'z'))) ++end;
    return end > at && end < text.size() && text[end] == '=';
}

}  // namespace

bool parse_version_info(const std::string& text, VersionStrings& strings, std::string& error) {
    strings.clear();
    std::vector<std::string> pairs;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        // A comma separates pairs only when a key and '=' follow directly, so values may contain
        // commas: "Company=A, B,Version=1.2" splits into "Company=A, B" and "Version=1.2". The
        // pass at i == text.size() closes the last pair.
        if (i == text.size() || (text[i] == ',' && key_follows(text, i + 1))) {
            pairs.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    std::string product, version;
    bool description = false, file_version = false;
    for (const std::string& pair : pairs) {
        const size_t equals = pair.find('=');
        if (equals == std::string::npos) {
            error = "no Key=value in '" + pair + "'";
            return false;
        }
        // Only the first '=' separates, so a value may hold more of them.
        const std::string key = pair.substr(0, equals), value = pair.substr(equals + 1);
        if (key == "Version") {
            strings.emplace_back("ProductVersion", value);
            version = value;
            continue;
        }
        const char* name = standard_key(key);
        if (name == nullptr) {
            error = "unknown key " + key + " (Product, Version, Company, Description, Copyright, Trademarks, Comments, "
                    "FileVersion, InternalName, OriginalFilename)";
            return false;
        }
        if (std::strcmp(name, "ProductName") == 0) product = value;
        description = description || std::strcmp(name, "FileDescription") == 0;
        file_version = file_version || std::strcmp(name, "FileVersion") == 0;
        strings.emplace_back(name, value);
    }
    // Defaults are added only after all pairs are seen, so an explicit key wins wherever it
    // stands. "Product=X,Version=1.2" yields ProductName, ProductVersion, FileDescription X and
    // FileVersion 1.2.
    if (!description && !product.empty()) strings.emplace_back("FileDescription", product);
    if (!file_version && !version.empty()) strings.emplace_back("FileVersion", version);
    if (strings.empty()) {
        error = "no version information given";
        return false;
    }
    return true;
}

bool set_version_resource(std::vector<uint8_t>& image, const VersionStrings& strings, std::string& error) {
    PeLayout pe;
    if (!read_pe_layout(image, pe)) {
        error = "the stub is no Windows program";
        return false;
    }
    if (pe.directory_count > kPeSecurityDirectory && pe_u32(image, pe.directories + kPeSecurityDirectory * 8 + 4) != 0) {
        error = "the stub is signed: add the version information before signing (--sign signs the result)";
        return false;
    }
    PeResources resources;
    // The tree is written again from the start of its section.
    if (!read_pe_resources(image, pe, resources) || resources.rva != resources.section_rva) {
        error = "the stub's resources cannot be read";
        return false;
    }
    const uint16_t index = resources.section;
    ResNode& root = resources.root;
    // The sections after the resources may only be the relocations, which nothing but the
    // data directory points into: those can move.
    uint32_t image_end = 0;
    for (uint16_t i = 0; i < pe.section_count; ++i) {
        const size_t s = pe.section_at(i);
        image_end = std::max(image_end, pe_u32(image, s + 20) + pe_u32(image, s + 16));
        if (i > index && std::memcmp(&image[s], ".reloc\0", 7) != 0) {
            error = "the stub has sections after its resources; cannot add version information";
            return false;
        }
    }
    if (image_end != image.size()) {
        error = "the stub carries data after its sections; cannot add version information";
        return false;
    }

    ResNode version_leaf;
    version_leaf.id = kLanguageEnglishUs;
    version_leaf.data = version_resource(strings);
    ResNode version_name;
    version_name.directory = true;
    version_name.id = 1;
    version_name.children.push_back(version_leaf);
    ResNode version_type;
    version_type.directory = true;
    version_type.id = kResourceTypeVersion;
    version_type.children.push_back(version_name);
    root.children.erase(std::remove_if(root.children.begin(), root.children.end(),
                                       [](const ResNode& n) { return !n.named && n.id == kResourceTypeVersion; }),
                        root.children.end());
    root.children.push_back(version_type);
    sort_entries(root.children);

    const size_t s = pe.section_at(index);
    const uint32_t va = pe_u32(image, s + 12), old_virtual = pe_u32(image, s + 8), old_raw = pe_u32(image, s + 16),
                   file_at = pe_u32(image, s + 20);
    std::vector<uint8_t> tree = serialise(root, va);
    const uint32_t new_virtual = uint32_t(tree.size());
    const uint32_t new_raw = align_up(new_virtual, pe.file_alignment);
    tree.resize(new_raw, 0);
    const uint32_t va_shift = align_up(new_virtual, pe.section_alignment) - align_up(std::max(old_virtual, old_raw), pe.section_alignment);
    const int64_t raw_shift = int64_t(new_raw) - int64_t(old_raw);
    if (align_up(new_virtual, pe.section_alignment) < align_up(std::max(old_virtual, old_raw), pe.section_alignment)) {
        error = "the stub's resources would shrink";
        return false;
    }

    std::vector<uint8_t> out(image.begin(), image.begin() + file_at);
    out.insert(out.end(), tree.begin(), tree.end());
    out.insert(out.end(), image.begin() + file_at + old_raw, image.end());
    set4(out, s + 8, new_virtual);
    set4(out, s + 16, new_raw);
    for (uint16_t i = uint16_t(index + 1); i < pe.section_count; ++i) {
        const size_t t = pe.section_at(i);
        const uint32_t old_va = pe_u32(out, t + 12);
        set4(out, t + 12, old_va + va_shift);
        set4(out, t + 20, uint32_t(int64_t(pe_u32(out, t + 20)) + raw_shift));
        // The data directories that point into the moved section move with it.
        const uint32_t size = std::max(pe_u32(out, t + 8), pe_u32(out, t + 16));
        for (uint32_t d = 0; d < pe.directory_count; ++d) {
            const uint32_t rva = pe_u32(out, pe.directories + d * 8);
            if (d != kPeSecurityDirectory && rva >= old_va && rva < old_va + size) set4(out, pe.directories + d * 8, rva + va_shift);
        }
    }
    set4(out, pe.directories + kPeResourceDirectory * 8 + 4, new_virtual);
    set4(out, pe.optional + 56, pe_u32(out, pe.optional + 56) + va_shift);                          // SizeOfImage
    set4(out, pe.optional + 8, uint32_t(int64_t(pe_u32(out, pe.optional + 8)) + raw_shift));      // SizeOfInitializedData
    if (pe_u32(out, pe.optional + 64) != 0) set4(out, pe.optional + 64, pe_checksum(out, pe.optional + 64));
    image.swap(out);
    return true;
}

bool read_version_resource(const std::vector<uint8_t>& image, VersionStrings& strings) {
    strings.clear();
    PeLayout pe;
    PeResources resources;
    if (!read_pe_layout(image, pe) || !read_pe_resources(image, pe, resources)) return false;
    const ResNode* node = first_resource(resources.root, kResourceTypeVersion);
    if (node == nullptr) return false;
    return version_block_strings(node->data.data(), node->data.size(), strings);
}

}  // namespace zup
