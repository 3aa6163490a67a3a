/*
 * Checks the custom variant kinds of uq7tools.h, which hold a bare pointer to an object or
 * interface, and the helpers that copy them. The first tests cover type codes, conversions and
 * operators; the next ones follow reference counts and hook calls through VarCopyByRef and
 * VarAssignRefCounted. The last group sends late-bound calls through a variant to a recording
 * object and counts the holds reported to the global hook. Small helper classes make the effects
 * visible: a flag set on destruction, counters in the hooks and a log of calls.
 */
#include "uq7tools.h"

#include "sysutils.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

// An object that notices its own destruction.
class TWatched : public TObject
{
public:
    // Keeps a reference to the caller's flag, so the flag has to be declared before the object and
    // outlive it.
    explicit TWatched(bool& Destroyed, int Value = 0) : FDestroyed(Destroyed), FValue(Value) {}
    ~TWatched() override { FDestroyed = true; }
    int Value() const { return FValue; }

private:
    bool& FDestroyed;
    int FValue;
};

class TCounted : public TInterfacedObject
{
};

// Adds IDispatch to a counted object, so that CastToOle finds an interface to hand out.
class TCountedDispatch : public TInterfacedObject, public IDispatch
{
};

// Stores the type code and the bare pointer. No reference is taken, so a test that wants the
// variant to stand for one must call _AddRef itself. A null Object is allowed and still gives a
// varObject.
Variant ObjectVariant(TObject* Object)
{
    Variant V;
    V.SetCustom(varObject, Object);
    return V;
}

// A kind of the test's own that counts its hooks, to see which of them the
// copy helpers run.
class TCountingKind : public TCustomVariantType
{
public:
    int Clears = 0;
    int Copies = 0;

    void Clear(Variant& V) override
    {
        ++Clears;
        TCustomVariantType::Clear(V);
    }
    void Copy(Variant& Dest, const Variant& Source, bool Indirect) override
    {
        ++Copies;
        TCustomVariantType::Copy(Dest, Source, Indirect);
    }
};

// Records what late-bound calls reach it.
class TScrRecorder : public TdummyInterfacedObject, public IscrExecute
{
public:
    std::vector<std::string> Calls;
    // Starts at an address no call would pass, so that finding nullptr later proves a call really
    // wrote it.
    TObject* LastSender = reinterpret_cast<TObject*>(1);
    // Holds the last value set, whatever the property name, and is what scrGetProperty returns.
    Variant Stored;

    void scrSetProperty(TObject* Sender, std::string_view iPropName, const Variant& Value) override
    {
        LastSender = Sender;
        Calls.push_back("set " + std::string(iPropName));
        Stored = Value;
    }
    Variant scrGetProperty(TObject* Sender, std::string_view iPropName) override
    {
        LastSender = Sender;
        Calls.push_back("get " + std::string(iPropName));
        return Stored;
    }
    Variant scrExecMethod(TObject* Sender, std::string_view iMethodName, std::span<const Variant> Args) override
    {
        LastSender = Sender;
        Calls.push_back("call " + std::string(iMethodName) + "/" + std::to_string(Args.size()));
        // The sum starts as the integer 0, which is also the result of a call without arguments.
        // The types then follow the variant addition: 1, 2 and 3.5 give the double 6.5.
        Variant Sum(0);
        for (const Variant& A : Args)
            Sum = Sum + A;
        return Sum;
    }
};

// Expects Action to throw E with this exact text. When nothing is thrown the failure is only
// recorded, so the other refusals listed in the same test are still tried.
template <class E, class F>
void ExpectRaises(F&& Action, const std::string& Message)
{
    try {
        Action();
        ADD_FAILURE() << "expected " << Message;
    }
    catch (const E& Error) {
        EXPECT_EQ(Error.Message(), Message);
    }
}

} // namespace

TEST(CustomVariantKinds, FiveDistinctCodesInRegistrationOrder)
{
    const std::vector<TVarType> Codes = {varObject, varIscrExecute, varIscrEnumerator, varRef, varIParameter};
    for (std::size_t I = 0; I < Codes.size(); ++I) {
        SCOPED_TRACE(I);
        EXPECT_GE(Codes[I], varFirstCustom);
        if (I > 0) {
            // Strictly rising codes are also distinct, so this one comparison covers both halves
            // of the test's name.
            EXPECT_GT(Codes[I], Codes[I - 1]);
        }
    }
}

TEST(CustomVariantKinds, VarIsObjectAndVarIsRefIgnoreFlagBits)
{
    bool Destroyed = false;
    TWatched Object(Destroyed);
    struct TCase
    {
        TVarType Type;
        bool IsObject;
        bool IsRef;
    };
    // The second row sets the varByRef bit on top of the object code, and the kind must still be
    // recognised. The last row is a custom kind as well, but neither of the two asked for.
    const TCase Cases[] = {
        {varObject, true, false},
        {static_cast<TVarType>(varObject | varByRef), true, false},
        {varRef, false, true},
        {varIscrExecute, false, false},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Type);
        Variant V;
        V.SetCustom(C.Type, &Object);
        EXPECT_EQ(VarIsObject(V), C.IsObject);
        EXPECT_EQ(VarIsRef(V), C.IsRef);
    }
    EXPECT_FALSE(VarIsObject(Variant(1)));
    EXPECT_FALSE(VarIsRef(Variant("x")));
}

TEST(CustomVariantKinds, CopyAndClearNeverTouchTheObject)
{
    bool Destroyed = false;
    // Allocated by hand and freed by the delete at the end, so a variant that freed it as well
    // would set the flag too early.
    auto* Object = new TWatched(Destroyed, 42);
    {
        Variant V = ObjectVariant(Object);
        Variant Copy(V);
        EXPECT_EQ(Copy.VarType(), varObject);
        EXPECT_EQ(Copy.VPointer(), Object);
        Copy.Clear();
        EXPECT_TRUE(Copy.IsEmpty());
        EXPECT_FALSE(Destroyed);
        EXPECT_EQ(V.VPointer(), Object);
        EXPECT_EQ(Object->Value(), 42);
    }
    // Both variants are gone by now, one cleared and one destroyed at the end of its scope, and
    // the object is still there.
    EXPECT_FALSE(Destroyed);
    delete Object;
}

TEST(CustomVariantKinds, TextIsCustomVariantTypeAndOtherConversionsRaise)
{
    bool Destroyed = false;
    TWatched Object(Destroyed);
    const Variant V = ObjectVariant(&Object);

    for (TVarType Type : {varUString, varOleStr, varString}) {
        SCOPED_TRACE(Type);
        const Variant Text = VarAsType(V, Type);
        // The result has the string type that was asked for, not one common string type for all
        // three.
        EXPECT_EQ(Text.VarType(), Type);
        EXPECT_EQ(Text.AsString(), "<CustomVariantType>");
    }
    EXPECT_EQ(V.AsString(), "<CustomVariantType>");
    EXPECT_EQ(VarToStr(V), "<CustomVariantType>");

    ExpectRaises<EVariantTypeCastError>([&] { (void)V.AsInteger(); }, "Invalid variant type conversion");
    ExpectRaises<EVariantTypeCastError>([&] { (void)V.AsDouble(); }, "Invalid variant type conversion");
    ExpectRaises<EVariantTypeCastError>([&] { (void)V.AsBoolean(); }, "Invalid variant type conversion");
    ExpectRaises<EVariantTypeCastError>([&] { (void)VarAsType(V, varDate); }, "Invalid variant type conversion");
    // Nothing converts into one of the kinds.
    ExpectRaises<EVariantTypeCastError>([] { (void)VarAsType(Variant(1), varObject); },
                                        "Invalid variant type conversion");
    ExpectRaises<EVariantTypeCastError>([] { (void)VarAsType(Variant("x"), varIscrExecute); },
                                        "Invalid variant type conversion");
}

TEST(CustomVariantKinds, OperatorsOnTwoCustomValuesAreInvalid)
{
    bool Destroyed = false;
    TWatched A(Destroyed), B(Destroyed);
    const Variant VA = ObjectVariant(&A), VB = ObjectVariant(&B);
    ExpectRaises<EVariantInvalidOpError>([&] { (void)VarCompareValue(VA, VB); }, "Invalid variant operation");
    // Even equality raises; the two pointers are not compared as a fallback.
    ExpectRaises<EVariantInvalidOpError>([&] { (void)(VA == VB); }, "Invalid variant operation");
    ExpectRaises<EVariantInvalidOpError>([&] { (void)(VA + VB); }, "Invalid variant operation");
    ExpectRaises<EVariantInvalidOpError>([&] { (void)-VA; }, "Invalid variant operation");
}

TEST(CustomVariantKinds, CastToOleGivesTheDispatchInterfaceOrNil)
{
    auto* Kind = dynamic_cast<TObjectVariantType*>(FindCustomVariantType(varObject));
    // An ASSERT, because the rest of the test calls through this pointer.
    ASSERT_NE(Kind, nullptr);

    bool Destroyed = false;
    TWatched Plain(Destroyed);
    Variant Ole;
    Kind->CastToOle(Ole, ObjectVariant(&Plain));
    EXPECT_EQ(Ole.VarType(), varDispatch);
    // An object without IDispatch does not raise. The result is a dispatch variant holding no
    // interface, the same as for a null object below.
    EXPECT_EQ(Ole.AsInterface(), nullptr);

    Kind->CastToOle(Ole, ObjectVariant(nullptr));
    EXPECT_EQ(Ole.VarType(), varDispatch);
    EXPECT_EQ(Ole.AsInterface(), nullptr);

    TIntfPtr<TCountedDispatch> Served(new TCountedDispatch);
    Kind->CastToOle(Ole, ObjectVariant(Served.Get()));
    EXPECT_EQ(Ole.VarType(), varDispatch);
    EXPECT_EQ(Ole.AsInterface(), static_cast<IInterface*>(Served.Get()));
    // One reference belongs to Served and one to the variant; clearing the variant gives its own
    // back and leaves 1.
    EXPECT_EQ(Served->RefCount(), 2);
    Ole.Clear();
    EXPECT_EQ(Served->RefCount(), 1);
}

TEST(VarCopyByRef, ObjectIntoStringReleasesTheString)
{
    bool Destroyed = false;
    TWatched Object(Destroyed);
    Variant Dest(std::string(100, 'x'));  // beyond the small-string buffer
    // The old string has its own heap memory here, so overwriting Dest without releasing it would
    // leak.
    VarCopyByRef(Dest, ObjectVariant(&Object));
    EXPECT_EQ(Dest.VarType(), varObject);
    EXPECT_EQ(Dest.VPointer(), &Object);
    EXPECT_FALSE(Destroyed);
}

TEST(VarCopyByRef, NeverRunsTheCopyOfACustomKind)
{
    TCountingKind Kind;
    int Payload = 0;

    // A standard value into a custom Dest: the kind's clear does not run.
    Variant Dest;
    Dest.SetCustom(Kind.VarType(), &Payload);
    VarCopyByRef(Dest, Variant(7));
    // Replacing the custom value by a standard one bypasses the kind's Clear hook altogether.
    EXPECT_EQ(Kind.Clears, 0);
    EXPECT_EQ(Dest.VarType(), varInteger);
    EXPECT_EQ(Dest.AsInteger(), 7);

    // A custom Source: its code and word as they stand, no copy hook.
    Variant Source;
    Source.SetCustom(Kind.VarType(), &Payload);
    VarCopyByRef(Dest, Source);
    // Type code and pointer are copied directly, so the kind never learns of the new copy.
    EXPECT_EQ(Kind.Copies, 0);
    EXPECT_EQ(Dest.VarType(), Kind.VarType());
    EXPECT_EQ(Dest.VPointer(), &Payload);

    // A custom Dest receiving a custom value is cleared the platform's way.
    VarCopyByRef(Dest, Source);
    // Only this combination, custom over custom, runs the Clear hook, and it runs once for the old
    // value in Dest.
    EXPECT_EQ(Kind.Clears, 1);
    EXPECT_EQ(Kind.Copies, 0);

    // Onto itself, the value stays.
    VarCopyByRef(Dest, Dest);
    // If Dest were cleared before reading the source, the value would be lost, because both are
    // the same variant.
    EXPECT_EQ(Dest.VarType(), Kind.VarType());
    EXPECT_EQ(Dest.VPointer(), &Payload);

    // Empties the variants without running the kind's hooks.
    Dest.ForgetCustom();
    Source.ForgetCustom();
}

TEST(VarAssignRefCounted, MovesOneReferenceFromTheOldObjectToTheNew)
{
    TIntfPtr<TCounted> A(new TCounted), B(new TCounted);
    Variant Dest = ObjectVariant(B.Get());
    // B now counts 2: one for the smart pointer and one for Dest, which took none of its own.
    B->_AddRef();  // the reference Dest stands for

    // Dest gives up its reference to B, which falls from 2 to 1, and takes one on A, which rises
    // from 1 to 2. The temporary variant counts for nothing.
    VarAssignRefCounted(Dest, ObjectVariant(A.Get()));
    EXPECT_EQ(Dest.VPointer(), A.Get());
    EXPECT_EQ(A->RefCount(), 2);
    EXPECT_EQ(B->RefCount(), 1);

    // Onto itself: no count changes and the value stays.
    VarAssignRefCounted(Dest, Dest);
    EXPECT_EQ(Dest.VarType(), varObject);
    EXPECT_EQ(Dest.VPointer(), A.Get());
    EXPECT_EQ(A->RefCount(), 2);

    // Another variant holding the same object: nothing to move.
    VarAssignRefCounted(Dest, ObjectVariant(A.Get()));
    // The count must not move for the same object, whether it comes from Dest itself or from a
    // second variant.
    EXPECT_EQ(A->RefCount(), 2);

    // A value that is not an object only releases the old one.
    VarAssignRefCounted(Dest, Variant(5));
    EXPECT_EQ(Dest.AsInteger(), 5);
    EXPECT_EQ(A->RefCount(), 1);
}

TEST(VarAssignRefCounted, ObjectsThatDoNotCountAreLeftAlone)
{
    bool Destroyed = false;
    auto Plain = std::make_unique<TWatched>(Destroyed);
    auto Dummy = std::make_unique<TdummyInterfacedObject>();
    Variant Dest = ObjectVariant(Plain.get());
    // Goes from an object without interfaces to one whose _AddRef and _Release do not count, and
    // then to null. None of these steps may free anything.
    VarAssignRefCounted(Dest, ObjectVariant(Dummy.get()));
    VarAssignRefCounted(Dest, ObjectVariant(nullptr));
    // A null object is still of the object kind; the variant does not become empty.
    EXPECT_TRUE(VarIsObject(Dest));
    EXPECT_EQ(Dest.VPointer(), nullptr);
    EXPECT_FALSE(Destroyed);
}

TEST(CustomVariantKinds, UnsignedSixtyFourBitValuesInVariantArrays)
{
    // Both values lie above the largest signed 64-bit number, 2^63 - 1. Passed through a signed
    // type they would come back as -1 and -2^63.
    const std::uint64_t Big = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t Half = std::uint64_t{1} << 63;

    // The bounds are a pair of lowest and highest index, so this array has the two elements 0 and
    // 1.
    Variant Typed = VarArrayCreate({0, 1}, varUInt64);
    VarArrayPut(Typed, Variant(Big), {0});
    VarArrayPut(Typed, Variant(Half), {1});
    for (int I = 0; I < 2; ++I) {
        SCOPED_TRACE(I);
        const Variant E = VarArrayGet(Typed, {I});
        EXPECT_EQ(E.VarType(), varUInt64);
        EXPECT_EQ(E.AsUInt64(), I == 0 ? Big : Half);
    }

    Variant Mixed = VarArrayOf({Variant(Big), Variant("x")});
    // In an array of variants each element keeps its own type, so the text beside it does not turn
    // the number into something else.
    EXPECT_EQ(VarArrayGet(Mixed, {0}).VarType(), varUInt64);
    EXPECT_EQ(VarArrayGet(Mixed, {0}).AsUInt64(), Big);
}

TEST(IscrExecuteVariant, LateBoundCallsReachTheHeldInterface)
{
    TScrRecorder Recorder;
    Variant V;
    // The cast matters: the variant keeps a bare pointer, and in a class with several bases the
    // interface part can lie at another address than the object.
    V.SetCustom(varIscrExecute, static_cast<IscrExecute*>(&Recorder));

    VarSetProperty(V, "Name", Variant("abc"));
    EXPECT_EQ(VarGetProperty(V, "Name").AsString(), "abc");
    const Variant Args[] = {Variant(1), Variant(2), Variant(3.5)};
    // The arguments arrive in one span and are added from 0: 0 + 1 + 2 + 3.5 = 6.5. The call below
    // leaves them out and gets the integer 0.
    EXPECT_DOUBLE_EQ(VarCallMethod(V, "Sum", Args).AsDouble(), 6.5);
    EXPECT_EQ(VarCallMethod(V, "Sum").AsInteger(), 0);

    const std::vector<std::string> Expected = {"set Name", "get Name", "call Sum/3", "call Sum/0"};
    EXPECT_EQ(Recorder.Calls, Expected);
    EXPECT_EQ(Recorder.LastSender, nullptr);
}

TEST(IscrExecuteVariant, OtherKindsAndNilRefuseLateBinding)
{
    Variant Nil;
    Nil.SetCustom(varIscrExecute, nullptr);
    // A null interface raises the variant error for reading, writing and calling, instead of being
    // called through.
    ExpectRaises<EVariantInvalidOpError>([&] { (void)VarGetProperty(Nil, "Name"); }, "Invalid variant operation");
    ExpectRaises<EVariantInvalidOpError>([&] { VarSetProperty(Nil, "Name", Variant(1)); },
                                         "Invalid variant operation");
    ExpectRaises<EVariantInvalidOpError>([&] { (void)VarCallMethod(Nil, "Sum"); }, "Invalid variant operation");

    bool Destroyed = false;
    TWatched Object(Destroyed);
    const Variant V = ObjectVariant(&Object);
    ExpectRaises<EVariantInvalidOpError>([&] { (void)VarGetProperty(V, "Name"); }, "Invalid variant operation");
    // A plain object kind offers no late binding, even for a method name its class may have.
    ExpectRaises<EVariantInvalidOpError>([&] { (void)VarCallMethod(V, "Free"); }, "Invalid variant operation");
}

namespace {

// What the hold hook was told, as the count of holds per interface.
std::vector<std::pair<IscrExecute*, int>>* Holds = nullptr;

// The hook carries no context of its own, so the counts go to the vector that Holds points to;
// Holds must be set while this function is installed. An interface seen for the first time gets a
// new entry, starting at -1 if its first report is a release.
void RecordHold(IscrExecute* Intf, bool Held)
{
    for (auto& H : *Holds) {
        if (H.first == Intf) {
            H.second += Held ? 1 : -1;
            return;
        }
    }
    Holds->emplace_back(Intf, Held ? 1 : -1);
}

} // namespace

// A layer that hands objects to scripts learns when the last variant holding
// one goes, however the variants were copied; other kinds tell it nothing.
TEST(IscrExecuteVariant, CopiesAndClearsAreToldToTheHoldHook)
{
    std::vector<std::pair<IscrExecute*, int>> Told;
    Holds = &Told;
    // Exchanging returns the hook that was installed before, which is put back at the end.
    const TScrExecuteHoldHook Saved = GlbScrExecuteHoldHook.exchange(&RecordHold);
    TScrRecorder Recorder;
    IscrExecute* Intf = &Recorder;
    // Reads only the first entry. The later check that Told has size 1 confirms that no other
    // interface was reported.
    const auto Count = [&] { return Told.empty() ? 0 : Told.front().second; };
    {
        Variant Handed;
        Handed.SetCustom(varIscrExecute, Intf); // the hander counts this one itself
        Variant Copy(Handed);
        EXPECT_EQ(Count(), 1);
        Variant Assigned;
        Assigned = Copy;
        EXPECT_EQ(Count(), 2);
        const Variant& Same = Assigned;
        // Assigning a variant to itself, through a reference to it, must leave the balance at 2.
        Assigned = Same;
        EXPECT_EQ(Count(), 2);
        VarCopyByRef(Assigned, Assigned);
        EXPECT_EQ(Count(), 2);
        Variant ByRef(7);
        VarCopyByRef(ByRef, Copy);
        EXPECT_EQ(Count(), 3);
        // Overwriting with a standard value still reports the release, so the count falls from 3
        // to 2.
        VarCopyByRef(ByRef, Variant("x"));
        EXPECT_EQ(Count(), 2);
        VarAssignRefCounted(ByRef, Copy);
        EXPECT_EQ(Count(), 3);
        // A move hands the hold over: Copy gives it up and Moved has it, so the count stays at 3.
        Variant Moved(std::move(Copy));
        EXPECT_EQ(Count(), 3);
        // Handed never reported a hold, so it must not report a release either; an ordinary clear
        // at the end of the scope would bring the count to -1.
        Handed.ForgetCustom();
    }
    // Assigned, ByRef and Moved each gave back one hold when the scope ended: 3 - 3 = 0.
    EXPECT_EQ(Count(), 0);
    ASSERT_EQ(Told.size(), 1u);
    EXPECT_EQ(Told.front().first, Intf);

    bool Destroyed = false;
    TWatched Object(Destroyed);
    {
        const Variant V = ObjectVariant(&Object);
        Variant Copy(V);
        VarCopyByRef(Copy, V);
    }
    EXPECT_EQ(Told.size(), 1u);
    // The old hook goes back before Holds is reset, because RecordHold reads through Holds without
    // a null check.
    GlbScrExecuteHoldHook.store(Saved);
    Holds = nullptr;
}
