// travokeclient: the download client. With options it runs one stored
// profile's download session unattended and ends (see travoke_clnt.h);
// "-help" or "--help" prints the usage on standard output.
#include <unistd.h>

#include <string>
#include <vector>

#include "download_client/shell/travoke_clnt.h"
#include "platform/windows/prompt_service.h"

namespace {

// A program without windows: a message box's text goes to standard output.
class StandardOutputPrompts final : public platform::windows::PromptService {
 public:
  platform::windows::PromptAnswer Ask(const platform::windows::Prompt& prompt) override {
    const std::string text = prompt.text + "\r\n";
    [[maybe_unused]] const ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
    return platform::windows::EscapeAnswer(prompt.buttons);
  }
};

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  StandardOutputPrompts prompts;
  return travoke::TravokeClnt::Main(args, prompts);
}
