// The user interface as the core sees it: the one abstract class every layer reports and asks
// through (the extractor, the error paths, the setup script's commands). The shell installs its
// front end at start-up; without one (tests, tools) lines go nowhere and questions are answered
// with Cancel.
#pragma once
#include <cstdint>
#include <string>

#include "base/secret.h"
#include "platform/setup.h"
#include "support/texts.h"

namespace zup {

enum class OverwriteAnswer { replace, skip, rename, cancel, unanswered };

// The shell provides the one implementation of a run; the wait for a started program
// (platform::ProgramWait) is part of it, so that the script's Setup and Presetup can hand it on.
class Frontend : public platform::ProgramWait {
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
    // After each read: the length of the volume file being read and the position in it (a stub
    // in front counted), which the window's bar shows, volume by volume.
    virtual void show_progress(uint64_t total, uint64_t done) = 0;
    // Just before show_progress: the bytes read so far of all the archive has (a volume set
    // counts whole, a stub in front of the archive not at all), which the terminal's bar shows
    // beside its byte counts, so that they end at the closing line's total.
    virtual void show_set_progress(uint64_t /*total*/, uint64_t /*done*/) {}
    // The run's password, asked once and reused; it stays with the front end, which wipes it when
    // it proves wrong and at the end of the run. Null (and the run cancelled) on Cancel, null
    // with the run going on for an empty answer.
    virtual const Secret* ask_password(const std::string& file_name) = 0;
    // What to do with an existing file; a rename answer leaves the new name in name.
    virtual OverwriteAnswer ask_overwrite(std::string& name, int64_t new_size, uint32_t new_dos_time) = 0;
    // The next volume's name; false for Cancel.
    virtual bool ask_next_volume(std::string& name) = 0;
    // The script's TempMode question; true for Yes.
    virtual bool ask_temp_mode(const std::string& question, const std::string& title) = 0;
    // Whether the password is confirmed on the first encrypted entry before anything of it is
    // written (the terminal); the others find a wrong one by the CRC of each file.
    virtual bool checks_password_first() const { return false; }
    // After a password proved wrong (a header or the first encrypted entry failed its check):
    // says so, forgets it and tells whether it may be asked again.
    virtual bool retry_password(const std::string& /*name*/) { return false; }

protected:
    ~Frontend() = default;
};

void set_frontend(Frontend* frontend);
Frontend* frontend();

// An error line: formatted, shown only while the run is going and the text is not empty; counts
// as an error of the run.
void report_error(int id, const std::string& arg = std::string());
// An error line shown whatever the run's state (the memory message).
void add_error(const std::string& text);
// One more error of the run, without a line.
void count_error();
// A normal line.
void add_message(int id, const std::string& arg = std::string());

}  // namespace zup
