#pragma once
// The console of a server that runs without a client (-dedicated): whole
// lines of standard input run on the server's console, every printed line
// goes to standard output (error lines to standard error as well), and the
// server's console owns Quit and Exit. The end of the input ends nothing.
#include "host/host_input_lines.h"

class ConfigVariable;
class Server;

class DedicatedConsole {
public:
    DedicatedConsole() = default;
    ~DedicatedConsole() { stop(); }
    DedicatedConsole(const DedicatedConsole&) = delete;
    DedicatedConsole& operator=(const DedicatedConsole&) = delete;

    // Printed lines to standard output from now on.
    static void take_output();
    static void give_back_output();

    // Quit and Exit on the server's console and the base's server.cfg queued: 1, or 0.
    int start(Server& server);
    void stop();
    // Queues on the server's console the lines typed since the last call.
    void pump();
    // Whether Quit (the command or the variable) asks the program to end.
    bool quit_asked() const;
    // The descriptor of the input while it lasts, else -1.
    int input_fd() const { return input_.fd(); }

private:
    static void command(int id, int argc, const char* const* argv, void* context);

    Server* server_ = nullptr;
    ConfigVariable* quit_ = nullptr;
    host::InputLines input_;
};
