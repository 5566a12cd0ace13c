/*
 * Gives each client console command a number and declares the table of names, numbers, argument
 * flags and help texts that client_commands.cpp registers. Client::client_command switches on the
 * number, which is why Quit and Exit can share one. CC_FORWARD has no row: it marks the commands a
 * server names on accept.
 */
#pragma once
// The client's console commands: their numbers, names, help texts and
// argument flags, in the order they are registered.

enum ClientCommandId {
    CC_CONNECT = 1,
    CC_DISCONNECT = 2,
    CC_QUIT = 3,
    CC_VERSION = 4,
    CC_CONSOLE = 5,
    CC_CLS = 6,
    CC_SERVER = 7,
    CC_FORWARD = 8,
    CC_RECORD = 9,
    CC_KHEAP_INFO = 16,
    CC_KHEAP_REPORT = 17,
    CC_KHEAP_REPORTLOG = 18,
    CC_KEYDEF = 32,
    CC_KEYRELEASEDEF = 33,
    CC_KEYUNDEF = 34,
    CC_PRESS = 35,
    CC_RELEASE = 36,
    CC_V_DRIVERLIST = 48,
    CC_V_MODELIST = 49,
    CC_V_MODE = 50,
    CC_R_RESIZEUP = 51,
    CC_R_RESIZEDOWN = 52,
    CC_SCREENSHOT = 53,
    CC_POSITION = 54,
    CC_SNG_PLAY = 80,
    CC_SNG_STOP = 81,
    CC_SND_PAUSE = 82,
    CC_SND_RESUME = 83,
};

struct ClientCommandRow {
    const char* name;
    int id;
    int needs_arguments;
    const char* help;
};

// Sizes client_command_table, whose 28 rows fill the array exactly.
constexpr int CLIENT_COMMAND_COUNT = 28;
extern const ClientCommandRow client_command_table[CLIENT_COMMAND_COUNT];

constexpr const char* CLIENT_VERSION_TEXT = "Kavrin 4.24a Alpha 1 x86/x87 (Win32 Version) (11.12.1998)";
