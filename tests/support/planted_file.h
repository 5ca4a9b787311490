// What another user could put where a program reads one of its files: a
// FIFO, a terminal, a device, a folder, a link to a FIFO. A reader that
// opened one of them as a file would wait for ever (a FIFO without a
// writer, a terminal without input) or take a device's bytes for the
// file's; the tests of each reader plant them and check that the reader
// gives its failure at once.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

enum class Planted { kFifo, kTerminal, kDevice, kFolder, kLinkToFifo };

struct PlantedKind {
  Planted kind;
  const char* name;  // for a test's trace
};
// Every kind, in the order above.
const std::vector<PlantedKind>& PlantedKinds();

// An object of one kind put at a path, removed when this goes.
class PlantedObject {
 public:
  // Puts an object of `kind` at `path`, where nothing may be: a FIFO; a
  // link to the device of a new pseudo-terminal, whose other end this
  // holds; the null device (a device node where one may be made, else a
  // link to a new pseudo-terminal as above, never to a device the machine
  // shares); a folder; a link to a FIFO "<path>.fifo". Throws
  // std::runtime_error when it cannot be made.
  PlantedObject(Planted kind, std::string path);
  ~PlantedObject();
  PlantedObject(const PlantedObject&) = delete;
  PlantedObject& operator=(const PlantedObject&) = delete;

  const std::string& path() const { return path_; }
  // Ends the wait of whoever opened the object as a file: opens and
  // closes the FIFO's other end, hangs the terminal up.
  void Release();

 private:
  void LinkToNewTerminal();

  Planted kind_;
  std::string path_;
  std::string fifo_;      // the FIFO, at the path or behind the link
  int terminal_fd_ = -1;  // the pseudo-terminal's controlling end
};

// Runs `call` on a thread of its own and waits at most `limit` for it to
// return: true when it did. When it did not, `planted` is released until
// the call has returned, so that the test goes on to report the failure.
// A write to the FIFO after that release gets EPIPE, not SIGPIPE. A call
// still waiting 10 s later (on an object that cannot be released) is
// reported on stderr and the process ends with status 1.
bool ReturnsWithin(const std::function<void()>& call, PlantedObject& planted,
                   std::chrono::milliseconds limit = std::chrono::seconds(1));

}  // namespace testsupport
