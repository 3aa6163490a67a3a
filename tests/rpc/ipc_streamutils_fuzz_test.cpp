// Damaged parameter streams: cut at every byte, counts set to hostile values,
// bytes flipped at random with a fixed seed. Every read gives values or one
// of the documented exceptions; under the AddressSanitizer build nothing is
// sized by a count that cannot fit.

#include "ipc_streamutils.h"

#include "automationreply.h"
#include "rpctestutil.h"

#include "xmldocstore.h"
#include "xmldocument.h"

#include "strlists.h"
#include "variants.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>

namespace {

using TReadLayout = std::function<void(TParamStream&)>;

// Widens IsDocumentedFailure to accept any Exception. ReadMixed raises it just before
// ReadXMLDocument, and it has to stay raised after a throw because ReadDamaged classifies the
// error only then. ReadDamaged clears it again before the next read.
bool InXmlLoad = false;

// The documented failures of the readers; the XML core's own errors are
// accepted only while a document loads.
bool IsDocumentedFailure(const Exception& E)
{
    // The variant message is matched by its prefix because the refused type code, which damage can
    // change, is appended to it.
    const std::string& M = E.Message();
    return std::string_view(E.ClassName()) == "EReadError" || M == "String Size excced" ||
           M.starts_with("TParamStream.ReadVariant Unsupported variant type ") ||
           M == "TParamStream.ReadVarArray Only array of 1 dimension allowed" || InXmlLoad;
}

// Reads the layout from Bytes; false when it failed in a documented way.
bool ReadDamaged(std::string_view Bytes, const TReadLayout& Read)
{
    TParamStream S(true);
    Fill(S, Bytes);
    InXmlLoad = false;
    try {
        Read(S);
        return true;
    } catch (const Exception& E) {
        EXPECT_TRUE(IsDocumentedFailure(E)) << E.ClassName() << ": " << E.Message();
    } catch (const std::exception& E) {
        ADD_FAILURE() << "undocumented failure: " << E.what();
    }
    // Reached after either kind of exception; an undocumented one has already been recorded as a
    // test failure.
    return false;
}

// The default argument for the offsets is lost when a function is stored in a TReadLayout, hence
// this wrapper.
void ReadTasks(TParamStream& S)
{
    ReadTasksReply(S);
}

void ReadMessages(TParamStream& S)
{
    ReadMessagesReply(S);
}

// A stream with every counted kind in it, as TParamStream writes it.
std::string MixedStream()
{
    TParamStream S(true);
    S.WriteInteger(0);
    S.WriteString("premi\xC3\xA8re");
    S.WriteAnsiString("\xE9t\xE9");
    TStringList Lines;
    Lines.Add("un");
    Lines.Add("");
    Lines.Add("trois");
    S.WriteStrings(Lines);
    for (const Variant& V : {Variant(1.5), Variant("texte"), Variant(true), Variant(Currency::FromUnits(5)),
                             Variant::FromDate(1.25), Variant(7), Variant::Null()})
        S.WriteVariant(V);
    S.WriteVarArray(VarArrayOf({Variant(1), Variant("a"), Variant(), Variant(2.5)}));
    TMemoryStream Payload;
    Payload.WriteBuffer("0123456789", 10);
    // Written twice because ReadMixed takes the first copy with the ReadStream that returns a
    // stream and the second with the one that fills a given stream.
    S.WriteStream(&Payload);
    S.WriteStream(&Payload);
    TxmlPtr<TxmlDocument> Doc(new TxmlDocument(nullptr));
    LoadfromString(*Doc, "<a x=\"1\"><b>t</b></a>");
    S.WriteXMLDocument(*Doc);
    return Contents(S);
}

// Must mirror MixedStream value for value, the seven variants included. Outside variants no type
// code precedes a value, so a read out of order would take another value's bytes as a count.
void ReadMixed(TParamStream& S)
{
    S.ReadInteger();
    S.ReadString();
    S.ReadAnsiString();
    TStringList Lines;
    S.ReadStrings(&Lines);
    for (int I = 0; I < 7; ++I)
        S.ReadVariant();
    S.ReadVarArray();
    S.ReadStream();
    TMemoryStream Into;
    S.ReadStream(Into);
    TxmlPtr<TxmlDocument> Doc(new TxmlDocument(nullptr));
    // Peeks at the document's count, then steps back over its 4 bytes. Size - Position - 4 is what
    // follows the count. The flag is raised only when the count fits, so one that is too large
    // must still end in a documented read error.
    const std::uint32_t Count = S.ReadCardinal();
    S.Seek(-4, soFromCurrent);
    if (Count <= S.Size() - S.Position() - 4)
        InXmlLoad = true;
    S.ReadXMLDocument(*Doc);
}

struct TLayoutCase
{
    const char* Name;
    std::string Bytes;
    TReadLayout Read;
};

std::vector<TLayoutCase> Layouts()
{
    return {{"tasks", ReadFixture("tasks-reply.bin"), ReadTasks},
            {"messages", ReadFixture("messages-reply.bin"), ReadMessages},
            {"mixed", MixedStream(), ReadMixed}};
}

// Puts the low byte first, as the stream does: 0x0C800001 becomes 01 00 80 0C. The caller must
// keep Offset + 4 within the string.
void PutInteger(std::string& Bytes, std::size_t Offset, std::uint32_t Value)
{
    for (int I = 0; I < 4; ++I)
        Bytes[Offset + static_cast<std::size_t>(I)] = static_cast<char>(Value >> (8 * I));
}

TEST(ParamStreamSlow, ReadsEveryLayoutCutAtEveryByte)
{
    for (const auto& L : Layouts()) {
        SCOPED_TRACE(L.Name);
        // The undamaged bytes must read first, or the refusals below would prove nothing about the
        // cuts.
        ASSERT_TRUE(ReadDamaged(L.Bytes, L.Read));
        for (std::size_t Cut = 0; Cut < L.Bytes.size(); ++Cut) {
            SCOPED_TRACE(Cut);
            // A cut stream never passes for a whole one.
            EXPECT_FALSE(ReadDamaged(std::string_view(L.Bytes).substr(0, Cut), L.Read));
        }
    }
}

TEST(ParamStreamSlow, ReadsTheRepliesWithEveryCountSetToHostileValues)
{
    for (const auto& L : Layouts()) {
        if (std::string_view(L.Name) == "mixed")
            continue;
        SCOPED_TRACE(L.Name);
        TCountOffsets Offsets;
        TParamStream S(true);
        Fill(S, L.Bytes);
        if (std::string_view(L.Name) == "tasks")
            ReadTasksReply(S, &Offsets);
        else
            ReadMessagesReply(S, &Offsets);
        // Without recorded offsets the loop below would pass without testing anything.
        ASSERT_GT(Offsets.size(), 5u);
        for (const std::int64_t Offset : Offsets) {
            // Remaining is the largest byte count that can fit after this count, and Remaining + 1
            // the first that cannot. For a count that ends the reply it is 0, and Remaining - 1
            // wraps to 0xFFFFFFFF.
            const auto Remaining = static_cast<std::uint32_t>(L.Bytes.size() - static_cast<std::size_t>(Offset) - 4);
            for (const std::uint32_t Value :
                 {0u, 0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u, Remaining - 1, Remaining, Remaining + 1}) {
                SCOPED_TRACE(testing::Message() << "offset " << Offset << " value " << Value);
                std::string Damaged = L.Bytes;
                PutInteger(Damaged, static_cast<std::size_t>(Offset), Value);
                // The result is ignored, as a changed count may still leave a readable reply;
                // ReadDamaged itself reports a wrong kind of failure.
                ReadDamaged(Damaged, L.Read);
            }
        }
    }
}

TEST(ParamStreamSlow, ReadsEveryLayoutWithRandomDamage)
{
    std::mt19937 Random(20261214);
    // The last two values are 209,715,200, the string size limit, and the first count above it.
    const std::uint32_t Hostile[] = {0u, 0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u, 0x0C800000u, 0x0C800001u};
    for (const auto& L : Layouts()) {
        SCOPED_TRACE(L.Name);
        // The range stops at size - 4 so that PutInteger stays inside the string. The last three
        // bytes are therefore changed only by whole integers, not by single bit flips.
        std::uniform_int_distribution<std::size_t> Offset(0, L.Bytes.size() - 4);
        for (int Round = 0; Round < 4000; ++Round) {
            std::string Damaged = L.Bytes;
            const int Changes = 1 + Round % 4;
            for (int C = 0; C < Changes; ++C) {
                const std::size_t At = Offset(Random);
                if (Random() % 2 == 0)
                    Damaged[At] = static_cast<char>(Damaged[At] ^ (1 << (Random() % 8)));
                else
                    PutInteger(Damaged, At, Hostile[Random() % std::size(Hostile)]);
            }
            // The hex dump keeps a failing input reproducible even where another standard library
            // draws different offsets from the same seed.
            SCOPED_TRACE(ToHex(Damaged));
            ReadDamaged(Damaged, L.Read);
        }
    }
}

} // namespace
