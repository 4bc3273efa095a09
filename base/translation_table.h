// The translation-table format shared by the stub, which reads the table, and zup-pack, which
// writes it: a text table between the program image and the archive replaces the English dialog
// texts and string resources. Each translation is found by a CRC-32 key of the English text;
// special entries scale a dialog and switch the dialogs to right-to-left.
//
// The table, as written in the file (a text; its lines may end in CR LF or LF):
//
//     ***messages***
//     1a2b3c4d="Übersetzung mit \"Anführungszeichen\""
//
// Escapes \n \r \t \" \\ give LF, CR, TAB, '"' and '\'; a NUL ends the table; everything that is
// not "KEY=\"...\"" on a line of its own matches no key and serves as a comment.
#pragma once
#include <cstddef>

namespace zup {

// Kinds of text, the first byte the key is computed over.
constexpr char kTextKindString = 's';  // string resources, no context
constexpr char kTextKindDialog = '$';  // dialog captions and control texts; the dialog's name is the context

// The search for the table: 64 reads of 8192 bytes overlapping by 16, and up to 65536 bytes of
// table from its marker on.
constexpr int kTableSearchRounds = 64;
constexpr size_t kTableSearchRead = 8192;
constexpr size_t kTableSearchOverlap = 16;
constexpr size_t kTableMaxSize = 65536;

}  // namespace zup
