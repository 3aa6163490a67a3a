/*
 * Checks that an interface pointer counts its references, that the object is destroyed with the
 * last one, and that queries for other interfaces succeed or fail without disturbing the count.
 */
#include "interfaces.h"

#include <gtest/gtest.h>

namespace {

class IGreeter : public virtual IInterface
{
public:
    virtual const char* Greet() = 0;
};

// TGreeter does not implement it, so a query for it must fail.
class IOther : public virtual IInterface
{
public:
    virtual int Number() = 0;
};

class TGreeter : public TInterfacedObject, public IGreeter
{
public:
    explicit TGreeter(bool& Freed) : FFreed(Freed) {}
    ~TGreeter() override { FFreed = true; }
    const char* Greet() override { return "hello"; }

private:
    bool& FFreed;
};

TEST(Interfaces, CountedObjectGoesWithItsLastReferenceAndAnswersQueries)
{
    bool Freed = false;
    {
        TIntfPtr<IGreeter> A(new TGreeter(Freed));
        // The cast reaches RefCount on the object itself; the raw pointer adds no reference.
        EXPECT_EQ(dynamic_cast<TGreeter*>(A.Get())->RefCount(), 1);
        {
            TIntfPtr<IGreeter> B = A;
            TIntfPtr<IInterface> Root = A.As<IInterface>();
            // A, B and Root hold one each.
            EXPECT_EQ(dynamic_cast<TGreeter*>(A.Get())->RefCount(), 3);
            EXPECT_FALSE(A.As<IOther>());  // the query fails without a reference taken
            EXPECT_EQ(dynamic_cast<TGreeter*>(A.Get())->RefCount(), 3);
            EXPECT_STREQ(Supports<IGreeter>(Root.Get())->Greet(), "hello");
        }
        EXPECT_EQ(dynamic_cast<TGreeter*>(A.Get())->RefCount(), 1);
        EXPECT_FALSE(Freed);
    }
    EXPECT_TRUE(Freed);
}

} // namespace
