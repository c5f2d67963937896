/* rondel: the scripting and sound engine of Cantorello.
 *
 * A C interface over a Lua 5.4 state that runs the performance scripts and
 * drives MIDI, SF2 sound and DMX lights. One engine per process; every call
 * but the input callback runs on the caller's (user-interface) thread, and
 * the engine serialises Lua with its own lock.
 *
 * Text outputs always come with their capacity in bytes and are always
 * NUL-terminated (truncated when longer); a NULL output pointer that the call
 * needs makes the call fail instead of writing. */
#ifndef RONDEL_H
#define RONDEL_H

#include <stdbool.h>
#include <stddef.h>

#if defined(_WIN32)
#  if defined(RONDEL_BUILDING)
#    define RONDEL_API __declspec(dllexport)
#  else
#    define RONDEL_API __declspec(dllimport)
#  endif
#else
#  define RONDEL_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* MIDI input handed to the host as it arrives (possibly on an engine thread):
 * time in seconds, device (0-based input position), type (status high
 * nibble: 8 note-off, 9 note-on, 11 control, 12 program), channel 0-15,
 * data 1, data 2, and a flag the host may ignore. */
typedef void (*rondel_input_callback)(double time, int device, int type, int channel,
                                      int data1, int data2, bool flag);

/* Codes of rondel_table. */
enum {
    RONDEL_TABLE_GET = 1,          /* text into buffer / number into integer; 1 when found */
    RONDEL_TABLE_STORE_INT = 2,    /* store *integer under the field */
    RONDEL_TABLE_CALL_INT = 4,     /* call the field with *integer; 4 when it was a function */
    RONDEL_TABLE_CALL_TEXT_INT = 12, /* call the field with (buffer text, *integer) */
    RONDEL_TABLE_TAKE_TEXT = 17    /* get a text once, then clear it; bit 0 set when delivered */
};

/* Opens the engine: loads and runs the script. Returns false (and logs why)
 * when the script is missing or fails. An engine already open is closed first.
 *   script        path of the main Lua script
 *   parameter     start parameter, visible to the script
 *   open_devices  open the MIDI/audio/DMX systems (false: null devices)
 *   script_mtime  modification time of the script (s since 1970) or -1
 *   callback      input callback, or NULL
 *   log_path      log file path without extension (".txt" is added)
 *   lua_path      package.path for the script ("dir/?.lua;dir2/?.lua")
 *   main_program  1 for the windowed program, 0 for the console host
 *   timer_period  period of rondel_tick calls, in ms */
RONDEL_API bool rondel_open(const char *script, const char *parameter, bool open_devices,
                            long long script_mtime, rondel_input_callback callback,
                            const char *log_path, const char *lua_path, bool main_program,
                            int timer_period);

/* Runs a script anew and keeps the devices: the script's onClose is called,
 * the notes the engine started are ended, and a fresh Lua state runs `script`
 * as rondel_open does. The MIDI inputs and outputs, the audio output, the
 * sound fonts, the tracks, the MIDI selectors, the DMX port, timed output, a
 * recording that runs and the clock stay as they are. With no engine open it
 * opens one with the null devices. Returns what rondel_open returns. */
RONDEL_API bool rondel_reload(const char *script, const char *parameter, long long script_mtime,
                              rondel_input_callback callback, const char *log_path,
                              const char *lua_path, bool main_program, int timer_period);

/* Stops the script and the devices; every sounding note is ended. */
RONDEL_API void rondel_close(void);

/* Reads, stores or calls a field of one of the script's tables ("actions",
 * "values", "tracks", "info") in scope "_G". index -1: the field is a key of
 * the table itself; n >= 0: a key of its element n (0-based; Lua's n+1).
 * buffer/buffer_size carry texts both ways; integer carries numbers. */
RONDEL_API int rondel_table(const char *scope, const char *table, int index, const char *field,
                            char *buffer, size_t buffer_size, int *integer, int code);

/* Calls module.function with the values the format describes: one letter per
 * value, 'i' int, 's' const char*, 'b' int (0/1, promoted bool); after '>'
 * the outputs: 'i' int*, 'b' bool*, 's' a pair (char *buffer, size_t size).
 * Module "_G" for globals, "luabass" for the engine's native module, any other
 * name for a table in package.loaded. Returns true when the function ran. */
RONDEL_API bool rondel_call(const char *module, const char *function, const char *format, ...);

/* The same call with its values in an array, one element per format letter
 * (inputs then outputs), for callers that build calls at run time. */
typedef union rondel_value {
    int i;                  /* input 'i', and input 'b' (0 or 1) */
    const char *s;          /* input 's' */
    int *out_i;             /* output 'i' */
    bool *out_b;            /* output 'b' */
    struct {
        char *buffer;
        size_t size;
    } out_s;                /* output 's' */
} rondel_value;

RONDEL_API bool rondel_callv(const char *module, const char *function, const char *format,
                             const rondel_value *values);

/* MIDI selectors (shortcuts). kind 'x' with action -1 clears all; 'b' binds
 * selector number `selector` to action `action` (0-based element of the
 * "actions" table), matching device (-1 any), channel (-1 any), the event
 * name ("note-on&off", "note-on", "control", "program") and data 1 within
 * range[0]..range[1] (range_count values, normally 2). */
RONDEL_API bool rondel_selector_set(int selector, int action, char kind, int device, int channel,
                                    const char *event, const int *range, int range_count,
                                    bool stop_on_match, const char *parameter);

/* Injects a message as if it had come from MIDI input `device` and matched
 * selector `selector`. */
RONDEL_API bool rondel_selector_trigger(int selector, int device, int channel, int type,
                                        int data1, int data2);

/* Opens the MIDI inputs at the given 0-based positions of the input list. */
RONDEL_API bool rondel_midi_in_open(const int *indexes, int count);

/* 1 score mode ("luascore"), 2 improvisation mode ("luachord"). */
RONDEL_API void rondel_set_mode(int mode);

/* Periodic work of the script and the devices; called every timer period. */
RONDEL_API void rondel_tick(void);

/* Feeds a message into the input path as if it arrived now. */
RONDEL_API void rondel_input_replay(int device, int type, int channel, int data1, int data2);

/* Kinds of device events (rondel_device_event). */
enum {
    RONDEL_DEVICE_NONE = 0,
    RONDEL_DEVICE_INPUT_GONE = 1,  /* a MIDI input went away; its held keys were released */
    RONDEL_DEVICE_INPUT_BACK = 2,  /* it came back and plays again in its slot */
    RONDEL_DEVICE_OUTPUT_GONE = 3, /* a MIDI output went away; its notes were ended */
    RONDEL_DEVICE_OUTPUT_BACK = 4  /* it came back; its tracks play on it again */
};

/* Takes the oldest device event not yet taken (kept from rondel_open on, at
 * most 64: the oldest go first) and returns its kind, RONDEL_DEVICE_NONE when
 * there is none. device: an input's 0-based position (as the input callback
 * and the selectors give it), an output's 1-based number (as "outOpenMidi"
 * took it); name: the device's name as it was listed (may be NULL). */
RONDEL_API int rondel_device_event(int *device, char *name, size_t name_size);

/* One time-stamped line in the engine log. */
RONDEL_API void rondel_log(const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

/* The version of a library the engine runs on, as linked: "lua", "rtmidi",
 * "fluidsynth" or "libserialport" (for instance "2.3.1"). False for another
 * name. Needs no open engine. */
RONDEL_API bool rondel_library_version(const char *library, char *buffer, size_t buffer_size);

#ifdef __cplusplus
}
#endif

#endif
