// How the lower layers reach the user: the shell installs its front end at start-up.
#pragma once
#include <cstdint>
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

// What the lower layers need of the user interface. The shell provides the one implementation
// of a run (its front end); without one (tests, tools) lines go nowhere and questions are answered
// with Cancel.
enum class OverwriteAnswer { replace, skip, rename, cancel, unanswered };

class Frontend {
public:
    // One line of the message area; error lines are emphasised.
    virtual void add_line(const std::string& text, bool error) = 0;
    // Counts an error of the run without showing a line.
    virtual void count_error() = 0;
    // Whether the run is still going (errors are only reported while it is).
    virtual bool running() const = 0;
    // The user wants the run to stop.
    virtual void cancel_run() = 0;
    // The Retry/Cancel question after a failed write; true for Retry.
    virtual bool ask_write_retry(const std::string& message) = 0;
    // What a fatal error does after closing all files and before the process ends.
    virtual void end_of_run() = 0;
    // Dispatches at most one waiting event; never waits.
    virtual void pump_one_message() = 0;
    // "Extracting %s" or "Skipping %s"; false once the run should stop.
    virtual bool announce_file(const std::string& name, bool skipping) = 0;
    virtual void show_progress(uint64_t total, uint64_t done) = 0;
    // The run's password, asked once and reused; false (and the run cancelled) on Cancel, false
    // with the run going on for an empty answer.
    virtual bool ask_password(const std::string& file_name, std::string& password) = 0;
    // What to do with an existing file; a rename answer leaves the new name in name.
    virtual OverwriteAnswer ask_overwrite(std::string& name, int64_t new_size, uint32_t new_dos_time) = 0;
    // The next volume's name; false for Cancel.
    virtual bool ask_next_volume(std::string& name) = 0;
    // Whether the password is confirmed on the first encrypted entry before anything of it is
    // written (the terminal); the others find a wrong one by the CRC of each file.
    virtual bool checks_password_first() const { return false; }
    // After a password proved wrong (a header or the first encrypted entry failed its check):
    // says so, forgets it and tells whether it may be asked again.
    virtual bool retry_password(const std::string& /*name*/) { return false; }

protected:
    ~Frontend() = default;
};

using ReportSink = Frontend;

void set_frontend(Frontend* frontend);
Frontend* frontend();
// The current front end, as the error paths use it.
inline Frontend* report_sink() { return frontend(); }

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

// An error line: formatted, shown only while the run is going and the text is not empty; counts
// as an error of the run.
void report_error(int id, const std::string& arg = std::string());
// An error line shown whatever the run's state (the memory message).
void add_error(const std::string& text);
// One more error of the run, without a line.
void count_error();
// A normal line.
void add_message(int id, const std::string& arg = std::string());

// Closes every open file, deleting the ones the run created; false when one would not close.
bool close_all_files();

}  // namespace zup
