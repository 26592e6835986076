// Interruptions of a command: a console's Ctrl-C, Ctrl-Break or close on Windows. They do not
// end the program at once: the serial channel sees one as a failure of the pending read or
// write, the plug-in ends its transaction and closes the port, which gives back its settings,
// and main then says the command was interrupted and exits 128 + the signal number.
#ifndef TQ4715_HOST_INTERRUPTION_H
#define TQ4715_HOST_INTERRUPTION_H

namespace host {

// From here on, interruptions are caught instead of ending the program.
void catchInterruptions();
// The signal number of the first interruption caught (SIGINT for Ctrl-C), 0 while none came.
int interruption();

}  // namespace host

#endif  // TQ4715_HOST_INTERRUPTION_H
