#pragma once

#include <memory>
#include <string>

#include "support/error.h"
#include "tools/bussim/pty_line.h"

namespace bussim {

// The simulator's end of the adapter: the pseudo-terminal the peer opens as
// its port, behind a stable name when one is given (a symbolic link, as
// /dev/serial/by-id names an adapter). Pulled out, the pseudo-terminal closes
// (the peer's port reports it gone) and the link goes; plugged in again, a new
// pseudo-terminal comes behind the same link.
class Plug {
 public:
  // The first pseudo-terminal, and the link to it when `link` is not empty.
  // An existing symbolic link there is replaced; anything else is refused.
  static std::unique_ptr<Plug> Create(std::string link, support::Error& err);

  ~Plug();  // takes the link away
  Plug(const Plug&) = delete;
  Plug& operator=(const Plug&) = delete;

  // What the peer opens: the link, or the pseudo-terminal's own path.
  const std::string& Name() const { return link_.empty() ? path_ : link_; }
  // The current pseudo-terminal's own path (the last one while pulled out).
  const std::string& DevicePath() const { return path_; }
  // Nothing while pulled out.
  PtyLine* Line() { return line_.get(); }
  // Which pseudo-terminal: 0 the first, one more at each plug-in.
  int Number() const { return number_; }

  void Pull();
  support::Error PlugIn();

 private:
  explicit Plug(std::string link) : link_(std::move(link)) {}
  support::Error Open();
  support::Error MakeLink() const;
  void RemoveLink() const;

  const std::string link_;
  std::unique_ptr<PtyLine> line_;
  std::string path_;
  int number_ = -1;
};

}  // namespace bussim
