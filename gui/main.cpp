#include <cstdio>

int main() {
    std::puts("Orvan: the core libraries are built; the tuning window is not part of this build yet.");
    return 0;
}
