#include <gtest/gtest.h>

// Each suite of the model-object tests starts its units (xmlobjtest.h).
int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
