#include "tools/bussim/plug.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>

#include "support/errno_text.h"

namespace bussim {

namespace {

support::Error SystemError(const std::string& what) {
  return support::Error(what + ": " + support::ErrnoText(errno));
}

// The target of the symbolic link at `path`; nothing when it is none.
std::optional<std::string> LinkTarget(const std::string& path) {
  std::error_code error;
  if (!std::filesystem::is_symlink(path, error))
    return std::nullopt;
  const auto target = std::filesystem::read_symlink(path, error);
  if (error)
    return std::nullopt;
  return target.string();
}

}  // namespace

std::unique_ptr<Plug> Plug::Create(std::string link, support::Error& err) {
  std::unique_ptr<Plug> plug(new Plug(std::move(link)));
  struct stat st {};
  if (!plug->link_.empty() && ::lstat(plug->link_.c_str(), &st) == 0) {
    // A link left by an earlier run goes; anything else is not ours to replace.
    if (!S_ISLNK(st.st_mode)) {
      err = support::Error(plug->link_ + ": there is something that is no link; not replaced");
      return nullptr;
    }
    ::unlink(plug->link_.c_str());
  }
  err = plug->Open();
  if (err)
    return nullptr;
  return plug;
}

Plug::~Plug() {
  RemoveLink();
}

support::Error Plug::Open() {
  support::Error err;
  line_ = PtyLine::Create(err);
  if (!line_)
    return err;
  path_ = line_->SlavePath();
  ++number_;
  return MakeLink();
}

void Plug::Pull() {
  // The name first: a peer that looks for its port again must not find the
  // old one on the way out.
  RemoveLink();
  line_.reset();
}

support::Error Plug::PlugIn() {
  if (line_)
    return {};
  return Open();
}

support::Error Plug::MakeLink() const {
  // symlink() replaces nothing: whatever took the name meanwhile stays.
  if (link_.empty() || ::symlink(path_.c_str(), link_.c_str()) == 0)
    return {};
  return SystemError(link_);
}

void Plug::RemoveLink() const {
  // Only our own: someone may have put another link there since.
  if (!link_.empty() && line_ && LinkTarget(link_) == path_)
    ::unlink(link_.c_str());
}

}  // namespace bussim
