// The named pipe under the "namedpipeconnection" transport: a pair of FIFOs
// in the per-user folder of local sockets (the folder checked as for a
// socket, the files made 0600 and checked to be this user's private FIFOs
// each time one is opened).  The listening end reads from "<name>_in" and
// writes into "<name>_out"; the peer's end the other way round.
#pragma once

#include <sys/types.h>

#include <string>

namespace zamremote {

class NamedPipe {
public:
    NamedPipe();
    // Wraps open descriptors (taken over): the reading end and the writing
    // end (-1 for none).
    NamedPipe(int readfd, int writefd);
    ~NamedPipe();
    NamedPipe(const NamedPipe &) = delete;
    NamedPipe &operator=(const NamedPipe &) = delete;

    // The listening end: makes the pipe's two files at path (a file in the
    // per-user folder), replacing pipe files of this user left there, and
    // opens the reading end.  False with errno (EEXIST when something else
    // is at the path).
    bool createNewPipe(const std::string &path);
    // The peer's end: opens the files of a listening pipe at path, trying
    // for up to timeoutMs while there is none or another peer holds it.
    bool openExisting(const std::string &path, int timeoutMs);
    // The listening end, once a peer's first byte has arrived: opens the
    // writing end and takes the files out of the folder, so that the next
    // listener makes new ones and no later peer joins this conversation.
    // True at once for a pipe made of open descriptors.
    bool detach();

    // Blocks until count bytes arrived, the peer closed, timeoutMs passed
    // (-1: never) or the reads were cancelled: the bytes read, or -1 when
    // none.
    int read(void *buffer, int count, int timeoutMs);
    // What is there, at most count bytes (waiting as read does for the
    // first): the bytes read, or -1.
    int readSome(void *buffer, int count, int timeoutMs);
    // Writes every byte (blocking): count, or -1.
    int write(const void *buffer, int count);
    // Makes every waiting and later read fail at once (from any thread).
    void cancelPendingReads();
    // Closes both ends; the files of a listening end not yet detached go too.
    void close();

    bool isOpen() const { return m_read >= 0; }
    const std::string &path() const { return m_path; }

private:
    int m_read = -1, m_write = -1;
    int m_cancel = -1;
    // Of a listening end until detached: the folder and the two files made.
    int m_dir = -1;
    std::string m_path, m_in, m_out;
    dev_t m_dev = 0;
    ino_t m_inoIn = 0, m_inoOut = 0;

    void removeFiles();
};

} // namespace zamremote
