// kelvara: the parent's command. Reads what the guard counts, over the system bus, as any user,
// and with the parent password changes the day: more time, the week's budgets, a pause, exempt
// accounts.
#include "parent/CommandHelp.h"
#include "parent/GuardClient.h"
#include "parent/GuardPairing.h"
#include "parent/GuardWebSwitch.h"
#include "parent/PageCertificate.h"
#include "parent/PairingAddress.h"
#include "parent/PairingArguments.h"
#include "parent/ParentCommand.h"
#include "parent/PasswordPrompt.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Words = kelvara::parent::ParentCommand::Words;

using namespace kelvara::parent::command_help;
using kelvara::parent::CommandHelp;
using kelvara::parent::GuardClient;

// Prompts on standard error, at a terminal only.
std::optional<std::string> askPassword(const char* prompt) {
  // Standard output is left to the command's answers, so redirecting it neither hides the prompt
  // nor mixes it into the file.
  return kelvara::parent::askPassword(prompt, stdin, stderr);
}

// Ties the shared helper to standard error, so a subcommand here can return its status 2 straight
// from where an argument fails.
int badArguments(const std::string& reason, const std::string& usage) {
  return kelvara::parent::ParentCommand::badArguments(reason, usage, std::cerr);
}

// Listing and revoking return before an address or a certificate is looked for, as they use
// neither. Pairing settles the host, then the certificate, and hands standard input to pairPhone
// only when both are there, so nobody types a password for a pairing that could not go on.
int runPair(const Words& words, const std::string& usage) {
  using kelvara::parent::PairingAddress;
  using kelvara::parent::PairingArguments;
  // Filled by parse and later by fromFile; it is read only right after the one that failed.
  std::string reason;
  // Views, not copies: they hold because words belongs to the caller and outlives this call.
  const std::vector<std::string_view> views(words.begin(), words.end());
  const auto arguments = PairingArguments::parse(views, reason);
  if (!arguments) return badArguments(reason, usage);
  if (arguments->action == PairingArguments::Action::List)
    return kelvara::parent::printPairings(stdin, stderr, std::cout, std::cerr);
  if (arguments->action == PairingArguments::Action::Revoke)
    return kelvara::parent::revokePairing(arguments->id, stdin, stderr, std::cout, std::cerr);
  // A host that was given is taken as it is; the machine is asked for its own only without one, so
  // only that branch can leave host empty.
  auto host = arguments->host.empty() ? PairingAddress::machineHost() : std::optional(arguments->host);
  if (!host)
    return badArguments(
        "this machine has no IPv4 address but its own loopback: give the one the phone reaches "
        "with --address HOST",
        usage);
  // The page's certificate is public: any account reads it, the key beside it stays root's.
  const std::string path = arguments->certificate.empty() ? KELVARA_WEB_CERTIFICATE : arguments->certificate;
  // path is kept by name because the message below has to tell which file was tried, the one given
  // or the installation's.
  const auto certificate = kelvara::parent::PageCertificate::fromFile(path, reason);
  if (!certificate) {
    std::cerr << "kelvara: the phone page's certificate " << path << " will not do: " << reason
              << "\n  (the package makes it; give another with --certificate FILE)\n";
    // The same status as for bad arguments, but without the usage: the message already names the
    // file and the option that replaces it.
    return 2;
  }
  // isatty asks about standard output, where the result goes, while the password comes from
  // standard input: either can be redirected without the other.
  return kelvara::parent::pairPhone(arguments->name, PairingAddress(*host, arguments->port), *certificate,
                                    ::isatty(STDOUT_FILENO) == 1, stdin, stderr, std::cout, std::cerr);
}

int runWeb(const Words& words, const std::string& usage) {
  // Exactly one word, in lower case. Once past this test the word is "on" or "off", so the call
  // below compares with "on" alone. The empty reason leaves the usage to speak for itself.
  if (words.size() != 1 || (words[0] != "on" && words[0] != "off")) return badArguments("", usage);
  return kelvara::parent::switchWebPage(words[0] == "on", stdin, stderr, std::cout, std::cerr);
}

// Each entry pairs its help (name, summary, usage) with the function that runs it. A usage starts
// as a std::string so that the password texts can be added with +; the adjacent literals before
// them, the certificate's path included, are joined at compile time.
std::vector<kelvara::parent::ParentCommand::Subcommand> linuxSubcommands() {
  return {
      {{"pair", "pair a phone: a QR code of the phone page's address; list or end pairings",
        std::string(
            "usage: kelvara pair [NAME] [--address HOST] [--port N] [--certificate FILE]\n"
            "       kelvara pair --list\n"
            "       kelvara pair --revoke ID\n"
            "  Pairs a phone named NAME (1 to 40 printable ASCII characters, default phone; at most ten\n"
            "  phones) and prints a QR code for it to scan, with the address below it:\n"
            "  https://HOST:PORT/pair#TOKEN&fp=KEY. The token lets the phone page check, give, refuse,\n"
            "  pause and plan as the parent does, and nothing else; it is shown this once. HOST is this\n"
            "  machine's first IPv4 address that is not its loopback, or the IPv4 or IPv6 address or host\n"
            "  name given; PORT is the phone page's, 8443 unless given. KEY is the SHA-256 of the public\n"
            "  key in the page's certificate, which the page checks the server against before it sends\n"
            "  the token; the certificate's own SHA-256 fingerprint is printed below the address, to\n"
            "  compare with the phone's browser. The certificate is FILE, or the installation's:\n"
            "    " KELVARA_WEB_CERTIFICATE "\n"
            "  --list prints the pairings, one a line: the id, the name and the day it was paired.\n"
            "  --revoke ID ends one: its phone's token no longer works. An ID no pairing has exits\n"
            "  with 2.\n") +
            kPasswordAsked + kPasswordExits},
       runPair},
      {{"web", "turn the phone page (kelvara-web.service) on or off",
        std::string("usage: kelvara web on|off\n"
                    "  Once the guard took the parent password, enables and starts the phone page's\n"
                    "  service (on), or stops and disables it (off). Only root may: anyone else is told\n"
                    "  the systemctl command to run as root, with exit status 4.\n") +
            kPasswordAsked + kPasswordExits},
       runWeb},
  };
}

}  // namespace

int main(int argc, char* argv[]) {
  // The command gets a function that makes a GuardClient rather than a client, so when to make one
  // is left to it. Its answers go to standard output and its complaints to standard error, as do
  // the client's.
  kelvara::parent::ParentCommand command(
      [] { return std::make_unique<GuardClient>(std::cerr); }, askPassword,
      "usage: kelvara status\n"
      "  Asks the running guard (kelvara-guard.service) over the system bus and prints its answer.\n"
      "  Exit status: 0 when it answered, 1 when no guard answers, 2 for bad arguments.\n",
      linuxSubcommands(), std::cout, std::cerr);
  // Starts past the program's name, so a bare "kelvara" hands over an empty list of words.
  return command.run(Words(argv + 1, argv + argc));
}
