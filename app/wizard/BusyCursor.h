#pragma once

// Shows the busy cursor over the application while the main thread waits for something
// (a disc search, a login), and the normal cursor again when it goes out of scope.
class BusyCursor {
public:
    BusyCursor();
    ~BusyCursor();

    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};
