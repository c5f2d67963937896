/*
 * Opens a serial port for DMX and sends breaks and bytes through one of two SerialLink classes.
 * openSerialLink first looks for the port among the listed names and uses libserialport when it is
 * there; otherwise it opens the text as a path with termios. Either object owns its handle and
 * closes it when destroyed.
 */
#include "dmx/serial_link.h"

#include <libserialport.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace rondel {
namespace {

// Takes over a port that is already open and configured; the destructor closes it before freeing
// its structure.
class LibSerialLink : public SerialLink {
public:
    explicit LibSerialLink(sp_port *port) : port_(port) {}
    ~LibSerialLink() override
    {
        sp_close(port_);
        sp_free_port(port_);
    }
    bool sendBreak() override
    {
        if (sp_start_break(port_) != SP_OK)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        return sp_end_break(port_) == SP_OK;
    }
    bool write(const std::uint8_t *bytes, std::size_t size) override
    {
        // Waits at most 100 ms. A timeout with part of the bytes written and a negative error code
        // both differ from size, so both count as failure.
        return sp_blocking_write(port_, bytes, size, 100) == static_cast<int>(size);
    }

private:
    sp_port *port_;
};

class TermiosLink : public SerialLink {
public:
    explicit TermiosLink(int fd) : fd_(fd) {}
    ~TermiosLink() override { ::close(fd_); }
    bool sendBreak() override
    {
        // A pseudo-terminal has no line to break: accepted and ignored there.
        if (ioctl(fd_, TIOCSBRK) != 0)
            return errno == EINVAL || errno == ENOTTY;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        return ioctl(fd_, TIOCCBRK) == 0;
    }
    bool write(const std::uint8_t *bytes, std::size_t size) override
    {
        size_t done = 0;
        while (done < size) {
            // A write may take only part of the frame, so the loop goes on from done; a signal
            // that interrupts it is no failure.
            const ssize_t n = ::write(fd_, bytes + done, size - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }

private:
    int fd_;
};

}  // namespace

std::vector<std::string> listSerialPorts()
{
    // Stays empty when listing fails, and openSerialLink then treats its port as a path.
    std::vector<std::string> names;
    sp_port **ports = nullptr;
    if (sp_list_ports(&ports) != SP_OK)
        return names;
    // The array ends with a null pointer. The names are copied because freeing the list frees them
    // too.
    for (int i = 0; ports[i]; ++i)
        names.emplace_back(sp_get_port_name(ports[i]));
    sp_free_port_list(ports);
    return names;
}

std::unique_ptr<SerialLink> openSerialLink(const std::string &port, std::string &error)
{
    for (const auto &listed : listSerialPorts()) {
        if (listed != port)
            continue;
        sp_port *p = nullptr;
        if (sp_get_port_by_name(port.c_str(), &p) != SP_OK) {
            error = "unknown port " + port;
            return nullptr;
        }
        if (sp_open(p, SP_MODE_WRITE) != SP_OK || sp_set_baudrate(p, 250000) != SP_OK ||
            sp_set_bits(p, 8) != SP_OK || sp_set_parity(p, SP_PARITY_NONE) != SP_OK ||
            sp_set_stopbits(p, 2) != SP_OK || sp_set_flowcontrol(p, SP_FLOWCONTROL_NONE) != SP_OK) {
            // Read before sp_close, which could change the system error the message is made from.
            const char *message = sp_last_error_message();
            error = "cannot open " + port + (message ? std::string(" : ") + message : "");
            if (message)
                sp_free_error_message(const_cast<char *>(message));
            sp_close(p);
            sp_free_port(p);
            return nullptr;
        }
        return std::make_unique<LibSerialLink>(p);
    }
    // O_NOCTTY keeps the terminal from becoming the controlling one of the process, and O_CLOEXEC
    // keeps programs it starts from inheriting the descriptor.
    const int fd = ::open(port.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open " + port + " : " + std::strerror(errno);
        return nullptr;
    }
    termios t{};
    // A path that is no terminal fails here and is used without settings. Raw mode matters for the
    // others: output processing could turn a level of 10 into the two bytes 13 and 10.
    if (tcgetattr(fd, &t) == 0) {
        cfmakeraw(&t);
        t.c_cflag |= CSTOPB | CLOCAL;
        t.c_cflag &= ~(PARENB | CRTSCTS);
        // 250 kbaud is not a standard rate; the nearest the call takes is set,
        // a real DMX adapter is opened through libserialport above.
        cfsetospeed(&t, B230400);
        tcsetattr(fd, TCSANOW, &t);
    }
    return std::make_unique<TermiosLink>(fd);
}

}  // namespace rondel
