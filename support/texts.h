// The texts the program shows: the string table's ids, the texts read through the translation
// table, and their filling-in.
#pragma once
#include <string>
#include <string_view>

namespace zup {

// String table ids of the executable.
enum TextId : int {
    kTextSelectFolder = 100,
    kTextExtracting = 101,
    kTextSkipping = 102,
    kTextUnexpectedEnd = 103,
    kTextFileHeaderCorrupt = 104,
    kTextCommentHeaderCorrupt = 105,
    kTextCommentCorrupt = 106,
    kTextNotEnoughMemory = 107,
    kTextUnknownMethod = 108,
    kTextCannotOpen = 109,
    kTextCannotCreate = 110,
    kTextCannotCreateFolder = 111,
    kTextCrcFailedEncrypted = 112,
    kTextCrcFailed = 113,
    kTextPackedCrcFailed = 114,
    kTextWrongPassword = 115,
    kTextWriteError = 116,
    kTextReadError = 117,
    kTextCloseError = 118,
    kTextVolumeAbsent = 119,
    kTextUnknownFormat = 120,
    kTextExtractingFrom = 121,
    kTextNextVolume = 123,
    kTextArchiveHeaderCorrupt = 124,
    kTextClose = 125,
    kTextError = 126,
    kTextErrorsEncountered = 127,
    kTextBytes = 128,
    kTextModifiedOn = 129,
    kTextFolderNotAccessible = 130,
    kTextCannotCreateFiles = 131,
    kTextFilesCorrupt = 132,
    kTextAllFiles = 133,
    // Refused script lines (the script asked for something outside the place it may touch).
    kTextDeleteOutside = 140,
    kTextShortcutOutside = 141,
    kTextIntro1 = 150,
    kTextIntro2 = 151,
    kTextIntro3 = 152,
    kTextIntro4 = 153,
    kTextIntro5 = 154,
    kTextIntro6 = 155,
    // The terminal front end's own texts (the Linux stub; not in the Windows resources).
    kTextTermCaption = 200,
    kTextTermIntro = 201,
    kTextTermLicense = 202,
    kTextTermMore = 203,
    kTextTermAccept = 204,
    kTextTermYesNo = 205,
    kTextTermDestination = 206,
    kTextTermInstallingInto = 207,
    kTextTermCannotUse = 208,
    kTextTermNotSet = 209,
    kTextTermTempFolder = 210,
    kTextTermPassword = 211,
    kTextTermPasswordAgain = 212,
    kTextTermWrongPassword = 213,
    kTextTermReplace = 214,
    kTextTermReplacePrompt = 215,
    kTextTermRename = 216,
    kTextTermNextVolume = 217,
    kTextTermVolumePath = 218,
    kTextTermVolumeIsFolder = 219,
    kTextTermVolumeWrong = 220,
    kTextTermWriteRetry = 221,
    kTextTermNeedsAnswer = 222,
    kTextTermInstalledOne = 223,
    kTextTermInstalled = 224,
    kTextTermReplacedSkipped = 225,
    kTextTermNothingInstalled = 226,
    kTextTermCancelledOne = 227,
    kTextTermCancelledSome = 228,
    kTextTermFailedOne = 229,
    kTextTermFailedSome = 230,
    kTextTermChecking = 231,
    kTextTermDamaged = 232,
    kTextTermAnswerPassword = 235,
    kTextTermAnswerReplace = 236,
    kTextTermAnswerVolume = 237,
    kTextTermAnswerLicense = 238,
    kTextTermAnswerTempMode = 239,
    kTextTermAnswerRetry = 240,
    kTextTermErrors = 241,
    kTextTermReplaceHint = 242,
    kTextTermErrorsAbove = 243,
    kTextTermCannotCreateFiles = 244,
};

// A text of the string table (at most 255 bytes) through the translation table once there is
// one, in the next of eight 256-byte buffers used in turn: the text stays there for eight further
// calls. Empty when the id is not in the table.
const char* load_text_buffer(int id);
// The same text as a copy.
std::string load_text(int id);

// The translation of string texts, installed with the translation table (none: English).
using TextTranslator = std::string (*)(std::string_view text);
void set_text_translator(TextTranslator translator);

// printf-style fill of a table text with at most one %s argument.
std::string format_text(int id, const std::string& arg = std::string());

}  // namespace zup
