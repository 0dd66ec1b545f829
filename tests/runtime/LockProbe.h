#pragma once
// Another program's view of a file's exclusive lock, for tests of what this
// process holds. The other program is a small one of its own (lock_probe), not
// a fork of the test: nothing this process holds or knows goes with it.

#include <string>

namespace zdtest {

struct ElsewhereOpen {
    bool opened = false;
    std::string refusal; // the other program's EFOpenError text when it was refused
};

// Another program opens path exclusively (zd::FileStream) and closes it again.
ElsewhereOpen OpenElsewhere(const std::string &path);

// Another program that holds path exclusively from construction until
// destruction (when its open succeeded: holds()).
class HeldElsewhere {
public:
    explicit HeldElsewhere(const std::string &path);
    ~HeldElsewhere();
    HeldElsewhere(const HeldElsewhere &) = delete;
    HeldElsewhere &operator=(const HeldElsewhere &) = delete;

    bool holds() const { return m_holds; }

private:
    int m_pid = -1;
    int m_input = -1; // the program waits until this pipe closes
    bool m_holds = false;
};

} // namespace zdtest
