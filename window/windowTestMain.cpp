#include "window/windowTestSupport.h"

#include <QApplication>
#include <QTest>

#include <cstring>

// Runs the registered test classes: all of them, or the one named first on
// the command line; further arguments go to Qt Test.
int main(int argc, char** argv) {
    QApplication application(argc, argv);
    std::string only;
    std::vector<char*> passed{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (i == 1 && argv[i][0] != '-')
            only = argv[i];
        else
            passed.push_back(argv[i]);
    }
    int failures = 0;
    bool found = false;
    for (auto& [name, make] : quorba::window::testing::registeredTestClasses()) {
        if (!only.empty() && name != only)
            continue;
        found = true;
        std::unique_ptr<QObject> test = make();
        failures += QTest::qExec(test.get(), int(passed.size()), passed.data());
    }
    if (!found) {
        std::fprintf(stderr, "no test class named %s\n", only.c_str());
        return 2;
    }
    return failures == 0 ? 0 : 1;
}
