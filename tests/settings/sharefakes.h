/*
 * Implements the database, share service and listener interfaces over plain public members: a test
 * sets the answers beforehand and reads the counters and recorded calls afterwards. Perimeter
 * changes are passed on to the real share context, so its state follows as well. The unnamed
 * namespace gives each source file that includes this header its own copy of the types.
 */
#pragma once

// Stand-ins for the data layer of the wider product: a database that uses
// sharing and share services that answer from fixed data.

#include "uq7glb.h"

#include "xmlitem.h"

#include "sysutils.h"

#include <atomic>
#include <string>
#include <vector>

namespace {

// A database that uses sharing. Not counted: tests keep it on the stack.
class TFakeDatabase final : public IDatabaseContext
{
public:
    explicit TFakeDatabase(std::string Url = "https://srv01/db1/app?x=1") : FUrl(std::move(Url)) {}
    int _AddRef() override { return 1; }
    int _Release() override { return 1; }
    // The two answers differ by the suffix alone, which shows whether the root was asked for.
    std::string GetContextURL(bool iRoot) override { return iRoot ? FUrl : FUrl + "/sub"; }
    std::string GetDatabaseName() override { return Name; }
    bool ShareEnabled() override { return Sharing; }
    bool Sharing = true;
    std::string Name = "db1";

private:
    std::string FUrl;
};

// Share services that answer from fixed data and count their calls.
class TFakeShareServices final : public IShareServices
{
public:
    // Counts before it throws, so failed attempts are included. With FailValidations at 2, the
    // first two calls throw "validation 1" and "validation 2", and the third succeeds with
    // Validations at 3.
    void ValidateShareContext(TGlbShareContext*, bool iForce) override
    {
        ++Validations;
        if (iForce)
            ++ForcedValidations;
        if (FailValidations > 0) {
            --FailValidations;
            throw Exception("validation " + std::to_string(Validations));
        }
    }
    void RefreshShareLevel(TGlbUserContext*, bool) override { ++Refreshes; }
    void UserContextDestroyed(TGlbUserContext*) override { ++Destroyed; }
    void ChangeSocietyPerimeter(TGlbShareContext* ctx, const std::string& OID, bool, std::int32_t) override
    {
        ctx->SetGlbShareSocietyPerimeter(OID);
    }
    // Does the same as ChangeSocietyPerimeter: the context takes the OID it is given, and the
    // flags are ignored.
    void RestoreSocietyPerimeter(TGlbShareContext* ctx, const std::string& OID, bool, std::int32_t) override
    {
        ctx->SetGlbShareSocietyPerimeter(OID);
    }
    void DefaultGroupPerimeter(std::string& OID, TGlbShareContext*, std::int32_t, std::int32_t) override
    {
        OID = DefaultGroup;
    }
    void CaptionOfOID(std::string& Caption, const std::string& OID) override { Caption = "Cap" + OID; }
    bool CanRestituteAllPerimeters(TGlbShareContext*) override { return AllowAll; }
    bool HasRightsOnSocieties(TGlbShareContext*, const std::string& OIDs) override
    {
        // Any text containing "DENIED" is refused, even within a longer list; an empty text is
        // granted.
        return OIDs.find("DENIED") == std::string::npos;
    }
    void AuthorizedSocieties(std::string& Text, TGlbShareContext*, const std::string& FieldName, TxmlItem* Element,
                             TShareEntityOptions Rights) override
    {
        ++NameCalls;
        // The text carries the field name and the numeric value of the rights, so a test can
        // verify both arguments. A null Element yields the text without an XML item.
        Text = FieldName + ":" + std::to_string(Rights.ToInt());
        if (Element)
            (new TxmlItem(Element, "society"))->SetText(Text);
    }
    void PerimeterCaption(std::string& Caption, const std::string& OID) override
    {
        // "A" and "B" have fixed captions; any other OID comes back unchanged.
        Caption = OID == "A" ? "Alpha" : OID == "B" ? "Beta" : OID;
    }
    void NamesOfOIDs(std::string& Names, const std::string& OIDs) override
    {
        ++NameCalls;
        Names = "names(" + OIDs + ")";
    }
    void RaiseNoShareSociety(const std::string& iUserName) override { throw Exception("none for " + iUserName); }

    int Validations = 0;
    int ForcedValidations = 0;
    int FailValidations = 0;
    int Refreshes = 0;
    int Destroyed = 0;
    bool AllowAll = true;
    std::string DefaultGroup;
    // Counts AuthorizedSocieties and NamesOfOIDs together. Being atomic, it can be raised from
    // several threads at once, unlike the plain counters above.
    std::atomic<int> NameCalls{0};
};

// Keeps the contexts in the order of the calls, repeats included. The pointers are not owned and
// may outlive their contexts.
class TFakeListener final : public IShareLevelListener
{
public:
    void ShareLevelChanged(TGlbUserContext* ctx) override { Told.push_back(ctx); }
    std::vector<TGlbUserContext*> Told;
};

// Changed has the shape of a notification handler; it ignores the sender and counts the call.
class TChangeCounter
{
public:
    void Changed(TObject*) { ++Calls; }
    int Calls = 0;
};

} // namespace
