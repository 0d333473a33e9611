#pragma once
// Writing one output file safely (a page, or any format's art), for the
// window and the command-line converter alike: the output goes to a file with
// no name in the target's folder (O_TMPFILE) and is given a name and renamed
// over the target only once it is complete, so the old file stays whole until
// then and a run that fails or is killed leaves nothing behind. Where the file system cannot make a file with
// no name, a hidden temporary file beside the target takes its place, and the
// signals that end a program (TERM, INT, HUP) remove it on the way out.
// Only a regular file (an existing one or a new one) is ever a target, never
// the picture the page is made from. A target that the user named may be a
// symbolic link, whose file then takes the page (the link stays a link), but
// only where the system itself would follow it: never a link in a sticky
// folder that anyone may write to, owned by neither the one who writes nor
// the folder's owner (the kernel's protected_symlinks rule, checked here
// whatever the kernel is set to). A name the program made itself is never
// written through a link. Only the last part of the path is such a question;
// the folders on the way are followed as the system follows them.
//
// SIGXFSZ, which would end the program when a write passes the limit on a
// file's size (ulimit -f), is ignored once a file is opened here (unless the
// program handles it): the write fails instead, with EFBIG, and the failure
// goes the usual way, nothing left behind.
#include "core/base/file_identity.h"

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <vector>

namespace output {

struct PendingName;  // a temporary file's name, for the signal handlers

enum class Error {
  None,
  CannotCreate,  // no path, a missing folder, a read-only file or folder, not a regular file, the picture itself
  TooLarge,      // the page cannot fit in the free space of the target's file system
  CannotWrite,   // a write, or putting the page in place, failed (WriteError() says why)
};

// Who named a target.
enum class Named {
  ByTheUser,     // -o, Convert's output field, the save dialog: it may lead through a link
  ByTheProgram,  // a name proposed beside the picture, or in an output folder: never through a link
};

// Why a target cannot take a page (Error::CannotCreate).
struct Refusal {
  enum Kind {
    None,
    NoName,         // an empty path, or one holding a NUL
    ThePicture,     // one of the pictures that must never be replaced (picture: which)
    Folder,         // a folder of that name
    Device,         // a character or block device
    Fifo,
    Socket,
    LinkToNowhere,  // a symbolic link whose file does not exist
    Link,           // a symbolic link at a name the program made
    SharedLink,     // a link the system would not follow: in a sticky folder open to all, another's
    MissingFolder,  // the folder it would go in
    FileOnThePath,  // a file where the path has a folder
    System,         // what the system said: no permission, a read-only file system ...
  };
  Kind kind = None;
  int systemError = 0;  // for System
  size_t picture = 0;   // for ThePicture: its place in the pictures given to Open
};
// In plain words, as the converter's messages name causes: "is a folder",
// "no such folder", "permission denied", "read-only file system" ...
QString RefusalText(const Refusal& refusal);

// Why a write failed, in the same plain words, from the error it gave: the
// system's own ("no space left on device"), and for EFBIG under a limit on a
// file's size, that limit.
QString WriteErrorText(int error);

// Set (to anything) in the environment, every page takes the named hidden
// temporary file, as on a file system without O_TMPFILE; the tests use it.
inline constexpr char kNamedTemporaryVariable[] = "KAMOJIRA_TEST_NAMED_TEMPORARY";

class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();  // an unfinished page is discarded

  // Checks the target and creates the temporary file in its folder; nothing
  // is written yet. pageBytes is the page's exact size; pictures are the
  // files that must never be replaced (the picture the page is made from).
  Error Open(const QString& target, double pageBytes, const std::vector<base::FileIdentity>& pictures,
             Named named = Named::ByTheUser);
  // Why the last Open gave CannotCreate.
  const Refusal& Refused() const { return refused_; }
  // Writes to an open descriptor that the caller owns, such as standard
  // output: the bytes go straight there, and Commit only reports.
  Error OpenDescriptor(int fd);

  // `written`, when given, tells how many of the bytes went out, all of
  // them or those before the failure.
  Error Append(const char* data, size_t size, size_t* written = nullptr);
  // Puts the complete page in place of the target, keeping the old file's
  // permissions and owner (a new page gets 0666 less the umask).
  Error Commit();
  // Removes the temporary file; the target stays as it was.
  void Discard();
  // The system's error of the write, or of putting the page in place, that
  // gave CannotWrite (0 when it gave none).
  int WriteError() const { return writeError_; }

 private:
  bool nameTemporary();   // gives the file with no name its hidden name
  void forgetTemporary(); // removes the hidden name, if there is one

  int fd_ = -1;
  bool ownsFd_ = false;
  int folder_ = -1;       // the target's folder (O_PATH), symbolic links followed
  QByteArray base_;       // the name renamed over in that folder
  QByteArray temporary_;  // the hidden name in that folder, while there is one
  PendingName* pending_ = nullptr;
  Refusal refused_;
  int writeError_ = 0;
};

}  // namespace output
