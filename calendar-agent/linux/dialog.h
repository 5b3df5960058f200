// Asking the user for calendar access with a question dialog (zenity, else kdialog) run as
// a child process with a fixed argument vector.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace calendar_linux {

enum class DialogAnswer { yes, no, failed };

struct DialogOutcome {
  DialogAnswer answer = DialogAnswer::failed;
  std::string reason;  // why, when failed
};

// How a dialog program's end reads: exit 0 is yes; exit 1 is no unless the program said
// that it could not open the display; anything else is a failure.
DialogOutcome outcomeOfDialog(std::string_view program, int waitStatus,
                              std::string_view errorOutput);

// The question, naming the host application (app_name.h).
std::string dialogQuestion(std::string_view appName);
// The dialog program's argument vector: the question as plain text, whatever characters
// the name holds (zenity without markup; kdialog with the name escaped).
std::vector<std::string> dialogArguments(std::string_view program, std::string_view appName);

// Why askWithDialog could show no question now (no graphical session, no dialog program),
// or nothing when it could. Starts nothing.
std::optional<std::string> dialogUnavailableReason();

// Runs the dialog and waits for it; call from a worker thread. Never records anything.
DialogOutcome askWithDialog();

// Ends a dialog that is still open (with its process group); safe to call at any time.
void endOpenDialog();

}  // namespace calendar_linux
