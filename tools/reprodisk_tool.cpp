// reprodisk-tool: pack, inspect, verify and extract volume sets.
#include <cstdio>
int main(int argc, char** argv) {
    (void)argc; (void)argv;
    std::fprintf(stderr, "reprodisk-tool: no command yet\n");
    return 1;
}
