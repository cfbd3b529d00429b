/*
 * Turns a command line into a ServiceCommand, or into the text of the first mistake in it, and
 * turns a ServiceCommand back into arguments. ReadCommandLine takes the first argument as the
 * action, then walks the rest with a Reader, whose position moves on both in the loop and when an
 * option fetches its value. Two predicates on the action decide whether options and a port are
 * accepted. A mistake is recorded in the Reader and ends the loop, so settings read before it may
 * already be in the returned command.
 */
#include "service/command_line.h"

#include <fmt/format.h>

#include <string_view>

#include "support/integer.h"

namespace service {

namespace {

constexpr int kMaxBaud = 4'000'000;
constexpr int kMaxKeepDays = 36'500;

// Holds `args` by reference, so the vector must outlive it. `next` is the index of the first
// argument not yet consumed.
struct Reader {
  const std::vector<std::string>& args;
  std::size_t next = 0;
  std::optional<std::string> error;

  bool More() const { return next < args.size(); }

  // The first error stays, so a later one cannot hide the cause.
  void Fail(std::string text) {
    if (!error)
      error = std::move(text);
  }

  // The value of option `name`: after '=' in `arg`, or the next argument.
  std::optional<std::string> Value(std::string_view name, std::string_view arg) {
    // Only the first '=' splits, so `--log-dir=a=b` gives `a=b`, and `--bus=` gives an empty value
    // rather than taking the next argument.
    if (const std::size_t eq = arg.find('='); eq != std::string_view::npos)
      return std::string(arg.substr(eq + 1));
    if (!More()) {
      Fail(fmt::format("option --{} needs a value", name));
      return std::nullopt;
    }
    // The next argument is taken whatever it looks like: `--log-dir --help` sets the folder to
    // `--help`.
    return args[next++];
  }

  int Number(std::string_view name, const std::optional<std::string>& text, int max) {
    // Value has already recorded why the text is absent, so the 0 returned here goes with an
    // error.
    if (!text)
      return 0;
    const support::IntegerValue number = support::ParseInteger(*text, 1, max);
    if (number.err)
      Fail(fmt::format("--{} {}: a whole number from 1 to {}", name, *text, max));
    return static_cast<int>(number.value);
  }

  void Option(std::string_view arg, ServiceCommand* command) {
    // Without '=', find gives npos and the count is huge, which substr cuts to the end of `arg`:
    // `--baud=19200` and `--baud` both give `baud`.
    const std::string_view name = arg.substr(2, arg.find('=') - 2);
    if (name == "baud")
      command->baud = Number(name, Value(name, arg), kMaxBaud);
    else if (name == "keep-days")
      command->keepDays = Number(name, Value(name, arg), kMaxKeepDays);
    else if (name == "log-dir")
      command->logDir = Value(name, arg);
    else if (name == "metrics-file")
      command->metricsFile = Value(name, arg);
    else if (name == "bus")
      command->bus = Value(name, arg);
    else
      Fail(fmt::format("unknown option --{}", name));
  }
};

std::optional<Action> ActionNamed(std::string_view name) {
  if (name == "install")
    return Action::kInstall;
  if (name == "remove")
    return Action::kRemove;
  if (name == "list")
    return Action::kList;
  if (name == "run")
    return Action::kRun;
  if (name == "help" || name == "--help" || name == "-h" || name == "/?")
    return Action::kHelp;
  return std::nullopt;
}

bool TakesOptions(Action action) {
  return action == Action::kInstall || action == Action::kRun;
}
// Kept apart from TakesOptions because remove takes a port but no options, while list and help
// take neither.
bool TakesPort(Action action) {
  return action != Action::kHelp && action != Action::kList;
}

}  // namespace

CommandRead ReadCommandLine(const std::vector<std::string>& args) {
  CommandRead read;
  Reader reader{args, 0, std::nullopt};
  if (!reader.More()) {
    read.error = "no command given";
    return read;
  }
  const std::optional<Action> action = ActionNamed(args[reader.next++]);
  if (!action) {
    read.error = fmt::format("unknown command {}", args.front());
    return read;
  }
  ServiceCommand& command = read.command;
  command.action = *action;
  bool portSeen = false;
  while (reader.More() && !reader.error) {
    const std::string& arg = args[reader.next++];
    // Help wins over what was read before it: the command goes back to its defaults, whose action
    // is kHelp, and no error is set, since the loop runs only while there is none.
    if (arg == "--help" || arg == "-h") {
      command = ServiceCommand{};
      return read;
    }
    // A bare `--` fails the size test and, as it starts with '-', cannot be a port either, so it
    // is refused. So are an option given to list or remove, and a second port.
    if (arg.starts_with("--") && arg.size() > 2 && TakesOptions(*action))
      reader.Option(arg, &command);
    else if (!portSeen && TakesPort(*action) && !arg.starts_with("-")) {
      command.port = arg;
      portSeen = true;
    } else
      reader.Fail(fmt::format("unexpected argument {}", arg));
  }
  if (!reader.error && TakesPort(*action) && !portSeen)
    reader.Fail("the port is missing (for example COM3)");
  read.error = reader.error;
  return read;
}

// Baud and keep-days go in even at their default values, so a stored command line keeps its
// meaning if a default changes later. The optional settings are left out when unset.
std::vector<std::string> RunArguments(const ServiceCommand& command) {
  std::vector<std::string> args = {"run", command.port, "--baud", std::to_string(command.baud)};
  if (command.logDir)
    args.insert(args.end(), {"--log-dir", *command.logDir});
  args.insert(args.end(), {"--keep-days", std::to_string(command.keepDays)});
  if (command.metricsFile)
    args.insert(args.end(), {"--metrics-file", *command.metricsFile});
  if (command.bus)
    args.insert(args.end(), {"--bus", *command.bus});
  return args;
}

const char* const kUsage = R"(NAME
    quorl-service - keeps quorl running on a Windows PC as a service

SYNOPSIS
    quorl-service install PORT [--baud N] [--log-dir DIR] [--keep-days N]
                               [--metrics-file PATH] [--bus NAME]
    quorl-service remove PORT
    quorl-service list
    quorl-service run PORT [the options of install]
    quorl-service --help

DESCRIPTION
    A service quorl-NAME runs quorl.exe on one port, from the folder that
    quorl-service.exe is in, and keeps its log in one file a day:
    DIR\quorl-NAME-YYYY-MM-DD.log, each line in the file of the day of its
    own time stamp, as quorl wrote it. NAME is the port's name (COM3) or,
    for a device path, a form of it that is valid in file names. It starts
    at boot. When quorl ends with status 1 (its port is not there or will
    not open: the adapter is not plugged in yet) it is started again after
    5 s; any other end stops the service with an error, and the service
    manager starts it again after 5 s. Its own messages go to the
    Application event log, source quorl-service.

COMMANDS
    install PORT
        Creates and starts the service quorl-NAME ("quorl on PORT") and
        prints what it created. Needs an administrator console.
    remove PORT
        Stops and deletes the service of PORT. Its log files stay.
    list
        Shows each quorl service with its state, port and log folder.
    run PORT
        What the service runs. In a console, the same until Ctrl-C.

OPTIONS
    --baud N
        The port's baud rate (default 9600).
    --log-dir DIR
        The folder of the day files (default %ProgramData%\quorl).
    --keep-days N
        Day files are kept for N days, today's included (default 30):
        older ones named quorl-NAME-YYYY-MM-DD.log are removed at the start
        and at each new day, and no other file.
    --metrics-file PATH
        Also runs quorl-report.exe --follow on the service's lines, writing
        its figures for Prometheus into PATH once a second (for example in
        windows_exporter's textfile folder).
    --bus NAME
        The bus label of those figures (default: NAME of the service).

EXIT STATUS
    0 done; 1 a failure, said on standard error (not an administrator, the
    service exists already, a folder that cannot be made, a port that is
    neither a COM name nor a device path); 2 a wrong command line.

EXAMPLES
    "C:\Program Files\quorl\quorl-service.exe" install COM3
    "C:\Program Files\quorl\quorl-service.exe" install COM4 --baud 19200
        --metrics-file "C:\Program Files\windows_exporter\textfile_inputs\quorl-COM4.prom"
)";

}  // namespace service
