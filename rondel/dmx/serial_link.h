// The serial line under the DMX output: libserialport for the system's
// ports, plain termios for a port given by path (a pseudo-terminal, which
// libserialport cannot open because it looks ports up under /sys).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace rondel {

class SerialLink {
public:
    virtual ~SerialLink() = default;
    // The line held in break for about 100 us (the start of a DMX frame).
    virtual bool sendBreak() = 0;
    virtual bool write(const std::uint8_t *bytes, std::size_t size) = 0;
};

// The serial ports of the system, by name, in libserialport's order.
std::vector<std::string> listSerialPorts();

// Opens a port at 250 kbaud, 8 data bits, no parity, 2 stop bits: a name
// from listSerialPorts through libserialport, anything else as a path.
std::unique_ptr<SerialLink> openSerialLink(const std::string &port, std::string &error);

}  // namespace rondel
