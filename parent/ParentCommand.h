#pragma once

#include "parent/CommandHelp.h"
#include "parent/GuardLink.h"

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace kelvara::parent {

// The parent's command, written once: its subcommands, their arguments, their help and exit
// statuses, over whichever carrier reaches the guard. Each system's entry point gives the
// carrier, the way a password is asked, the help of its status (which names the carrier) and
// the subcommands only it has.
class ParentCommand {
 public:
  using Words = std::vector<std::string>;
  using Connect = std::function<std::unique_ptr<GuardLink>()>;
  struct Subcommand {
    CommandHelp help;
    std::function<int(const Words& words, const std::string& usage)> run;
  };

  ParentCommand(Connect connect, AskPassword ask, std::string statusUsage,
                std::vector<Subcommand> ownSubcommands, std::ostream& out, std::ostream& err);

  // The words after the program's name; the exit status.
  int run(const Words& arguments) const;

  // A subcommand's bad arguments: the reason (if any) and its usage on err; exit status 2.
  static int badArguments(const std::string& reason, const std::string& usage, std::ostream& err);

 private:
  std::string usage() const;
  std::vector<Subcommand> subcommands_;
  std::ostream& out_;
  std::ostream& err_;
};

}  // namespace kelvara::parent
