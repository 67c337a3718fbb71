// A log written a record at a time into an output already opened (open_output_file): each
// record reaches the file when the stream is flushed, so that a run that is killed keeps the
// records before. A log may be held: its file stays as it stood, and the records wait in memory
// until the run lets them go (release), which empties the file and writes them, or until they
// are dropped with the stream, the file untouched. No record ever follows another run's text: a
// log that cannot be emptied as its records go is dropped, and stays as it stood.
#pragma once

#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

#include "framework/io/uni_fileio.h"

// The open file of a log and whether its records are held back. Shared between the stream that
// writes the records and whoever writes the log's last line after the stream is gone.
struct log_file {
  uni::fileio file;
  bool held = false;      // the records wait in held_text; the file is as it stood
  bool dropped = false;   // it could not be emptied as its records were let go: it takes none
  std::string held_text;  // the records written while held

  // Writes text at the file's end, or keeps it while held; false when a write failed or the log
  // was dropped.
  bool write(std::string_view text);
  // Ends the holding: the file emptied (also where its status cannot be read), then the records
  // held written. True when all arrived (also when nothing was held). A file that cannot be
  // emptied is dropped, closed with the cause in file.error: it keeps what it held and takes no
  // record, then or later.
  bool release();
};

// The text a log_stream collects between flushes.
class log_buffer : public std::streambuf {
 public:
  explicit log_buffer(std::shared_ptr<log_file> log) : log_(std::move(log)) {}
  // Writes the text collected into the log (log_file::write); -1 when that failed.
  int sync() override;

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* text, std::streamsize count) override;

 private:
  std::shared_ptr<log_file> log_;
  std::string pending_;
};

// A std::ostream over a log_file: text written reaches the log at each flush and when the
// stream is destroyed.
class log_stream : public std::ostream {
 public:
  explicit log_stream(std::shared_ptr<log_file> log);
  ~log_stream() override;

  // The log written into.
  const std::shared_ptr<log_file>& log() const { return log_; }

 private:
  std::shared_ptr<log_file> log_;
  log_buffer buffer_;
};
