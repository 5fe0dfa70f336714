// GoogleTest main of the unit tests on Windows (and under Wine): the real machine is the fixture.
#include <gtest/gtest.h>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
