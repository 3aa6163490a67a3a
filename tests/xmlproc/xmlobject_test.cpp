/*
 * Tests the model objects through their public calls: first notification and update nesting on the
 * base design object, then loading, saving, documenting, renaming and assigning an object with its
 * statuses and notes, and last the name-ordered collections. Most cases either parse a small XML
 * text and load an object from it, or build an object and compare the text it saves to. A listener
 * added to an object's notify list records what is delivered, so order and codes can be compared
 * exactly. Saving works only in design mode: a test that calls BindUser with false sees the save
 * refused and the authoring fields left alone by a load.
 */
#include "xmlobject.h"

#include "xmlobjtest.h"

#include "datetime.h"
#include "fileutil.h"
#include "sysutils.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// Records the notifications an object delivers.
class TListener : public TObject
{
public:
    // The signature matches what the notify list calls, and the arguments are stored unchanged so
    // a test can compare them later.
    void Handle(TObject* Sender, int iEvent, int iAction, TObject* iObject)
    {
        Events.push_back({Sender, iEvent, iAction, iObject});
    }
    void NameChanged(TObject*) { ++Renamed; }

    struct TEvent
    {
        TObject* Sender;
        int Event, Action;
        TObject* Object;
        // Memberwise comparison, with pointers compared by address, lets a test check one event or
        // a whole list of them in a single expectation.
        bool operator==(const TEvent&) const = default;
    };
    std::vector<TEvent> Events;
    int Renamed = 0;
};

// ---------------------------------------------------------------- design objects

TEST(DsgnObject, UpdatesNestAndNeverGoBelowZero)
{
    TDsgnObject Object(nullptr);
    TListener Listener;
    Object.NotifyList()->Add(MakeMethod(&Listener, &TListener::Handle));
    Object.NotifyBeginUpdate();
    Object.NotifyBeginUpdate();
    Object.NotifyEndUpdate();
    // Two begins and one end leave one update open, so this event is held back. It is also dropped
    // rather than queued: after the remaining ends only the event sent later shows up.
    Object.Notify(7, 1, nullptr);
    EXPECT_TRUE(Listener.Events.empty());
    Object.NotifyEndUpdate();
    // This end has no matching begin. The count must stay at 0 instead of going to -1, otherwise
    // the next begin would only bring it back to 0 and hold nothing.
    Object.NotifyEndUpdate();
    EXPECT_EQ(Object.UpdateCount(), 0);
    // A different object is passed than in the suppressed call, so the recorded event can only be
    // this one.
    Object.Notify(7, 1, &Listener);
    ASSERT_EQ(Listener.Events.size(), 1u);
    EXPECT_EQ(Listener.Events[0], (TListener::TEvent{&Object, 7, 1, &Listener}));
    // One begin after the extra end is enough to hold notifications again.
    Object.NotifyBeginUpdate();
    Object.Notify(7, 2, nullptr);
    EXPECT_EQ(Listener.Events.size(), 1u);
}

TEST(DsgnObject, NotifyWithoutAListCreatesNone)
{
    TDsgnObject Object(nullptr);
    // Nobody has asked for the handler list yet, so Notify has to cope with there being none.
    Object.Notify(1, 0, nullptr);
    IxmlNotifier* Notifier = &Object;
    EXPECT_EQ(Notifier->GetNotifierObject(), &Object);
    EXPECT_EQ(Notifier->GetImageIndex(), -1);
    EXPECT_EQ(Notifier->GetOverlayIndex(), -1);
    EXPECT_EQ(Notifier->GetDisplayName(), "");
    TxmlEventHandlerList* List = Object.NotifyList();
    EXPECT_EQ(List->Count(), 0);
    // A second call must return the same list, or handlers added through one call would be missing
    // from the next.
    EXPECT_EQ(Object.NotifyList(), List);
}

TEST(DsgnObject, NotificationsFromAnotherThreadReachNobody)
{
    TDsgnObject Object(nullptr);
    TListener Listener;
    Object.NotifyList()->Add(MakeMethod(&Listener, &TListener::Handle));
    // The thread is joined before the check, so the empty result is not a matter of timing and the
    // listener is not read while another thread could write to it.
    std::thread([&] { Object.Notify(3, 0, nullptr); }).join();
    EXPECT_TRUE(Listener.Events.empty());
    // The same call from the test's own thread is delivered, which proves the handler was
    // registered all along.
    Object.Notify(3, 0, nullptr);
    EXPECT_EQ(Listener.Events.size(), 1u);
}

// ---------------------------------------------------------------- model objects

class XmlObjectTest : public ModelTest
{
protected:
    // Saves into a document that lives only for this call and returns its text, so repeated saves
    // of one object do not pile up in the same document.
    std::string Saved(TxmlObject& Object)
    {
        TxmlDocument Doc(nullptr);
        Object.CreateXMLItem(&Doc);
        return Xml(Doc);
    }
};

TEST_F(XmlObjectTest, APlainObjectIsSavedWithItsNameOnly)
{
    TxmlObject Named(nullptr, "Client");
    EXPECT_EQ(Saved(Named), "<xmlObject Nom=\"Client\"/>");
    // An empty name leaves the Nom attribute out altogether instead of writing it empty.
    TxmlObject Unnamed(nullptr, "");
    EXPECT_EQ(Saved(Unnamed), "<xmlObject/>");
}

TEST_F(XmlObjectTest, AttributesInTheirOrder)
{
    TxmlObject Object(nullptr, "Client");
    Object.SetAccess(xmlProtected);
    Object.SetisPublished(true);
    Object.SetSecureOptions({soSecure, soSealed});
    // This setter also stamps the modification date and adds the Modification status, which is why
    // both appear in the expected text although no status was added by hand.
    Object.SetDescription("Customer");
    // No user: no author, which is then left out.
    EXPECT_EQ(Saved(Object), "<xmlObject Nom=\"Client\" Niveau=\"xmlProtected\" Date=\"" + Object.DateModif() +
                                 "\" Publie=\"1\" Secure=\"soSecure,soSealed\">"
                                 "<Description>Customer</Description>"
                                 "<Statuts><Statut Nom=\"Modification\" Type=\"xmlstDoc\" Date=\"" +
                                 DateTimeToStr(Object.getStatus(0)->Date()) +
                                 "\" Auteur=\"\"/></Statuts></xmlObject>");
}

TEST_F(XmlObjectTest, EmptyTextsAreNotWritten)
{
    // Blanks alone, RTF that holds a font table but no visible text, and an empty string all count
    // as no description.
    const std::string_view Cases[] = {"   ", "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 }", ""};
    for (std::string_view Text : Cases) {
        SCOPED_TRACE(Text);
        TxmlObject Object(nullptr, "X");
        Object.AssignDescription(Text);
        TxmlDocument Doc(nullptr);
        TxmlItem* Item = Object.CreateXMLItem(&Doc);
        EXPECT_EQ(Item->FindItem("Description"), nullptr);
    }
    TxmlObject Object(nullptr, "X");
    Object.AssignDescription("  spaced  ");
    TxmlDocument Doc(nullptr);
    // Real text is written without its surrounding blanks.
    EXPECT_EQ(Object.CreateXMLItem(&Doc)->getItemsText("Description"), "spaced");
}

TEST_F(XmlObjectTest, PublishedByPresence)
{
    // Only the presence of Publie counts when loading, not its value: "0" and an empty value both
    // give a published object.
    const struct { std::string_view Xml; bool Published; } Cases[] = {
        {"<xmlObject Nom=\"a\" Publie=\"0\"/>", true},
        {"<xmlObject Nom=\"a\" Publie=\"\"/>", true},
        {"<xmlObject Nom=\"a\"/>", false},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Xml);
        auto Doc = Parse(C.Xml);
        TxmlObject Object(nullptr, "");
        Object.LoadFromXML(Doc->DocumentElement());
        EXPECT_EQ(Object.isPublished(), C.Published);
    }
}

// The authoring values here differ from those the tests set up beforehand, so a field that was
// wrongly read or wrongly skipped shows at once. Both load tests below use it, one outside and one
// inside design mode.
constexpr std::string_view FullObject =
    "<xmlObject Nom=\"Client\" Niveau=\"xmlPrivate\" Date=\"01/02/25\" Auteur=\"bob\" Publie=\"1\" "
    "Secure=\"soSealed\"><Description>Desc</Description><Documentation>Doc</Documentation>"
    "<Statuts><Statut Nom=\"Created\" Type=\"xmlstCode\" Auteur=\"bob\">first</Statut></Statuts>"
    "<notes><Document Nom=\"N1\"><Description>Note one</Description></Document></notes></xmlObject>";

TEST_F(XmlObjectTest, OutsideDesignModeTheAuthoringFieldsStay)
{
    BindUser(/*Design=*/false);
    TxmlObject Object(nullptr, "Old");
    Object.AssignDescription("kept description");
    // Unlike AssignDescription, this call documents the change: it records the author, the date
    // and one Modification status. Those are the values that must survive the load.
    Object.SetDocumentation("kept documentation");
    // Taken before loading, because the text being loaded carries another date.
    const std::string Date = Object.DateModif();
    auto Doc = Parse(FullObject);
    Object.LoadFromXML(Doc->DocumentElement());
    EXPECT_EQ(Object.Name(), "Client");
    EXPECT_EQ(Object.Access(), xmlPrivate);
    EXPECT_TRUE(Object.SecureOptions() == TSecureOptions{soSealed});
    EXPECT_TRUE(Object.isPublished());
    ASSERT_EQ(Object.DocumentCount(), 1);
    EXPECT_EQ(Object.getDocument(0)->Name(), "N1");
    // From here on the fields belong to the authoring side. The load above replaced the name,
    // access, options, published flag and notes, but must leave these as they were.
    EXPECT_EQ(Object.Description(), "kept description");
    EXPECT_EQ(Object.Documentation(), "kept documentation");
    EXPECT_EQ(Object.Author(), "ann");
    EXPECT_EQ(Object.DateModif(), Date);
    ASSERT_EQ(Object.StatusCount(), 1);
    EXPECT_EQ(Object.getStatus(0)->Name(), "Modification");
}

TEST_F(XmlObjectTest, InDesignModeEverythingIsRead)
{
    auto Doc = Parse(FullObject);
    TxmlObject Object(nullptr, "");
    Object.LoadFromXML(Doc->DocumentElement());
    EXPECT_EQ(Object.Description(), "Desc");
    EXPECT_EQ(Object.Documentation(), "Doc");
    EXPECT_EQ(Object.Author(), "bob");
    EXPECT_EQ(Object.DateModif(), "01/02/25");
    ASSERT_EQ(Object.StatusCount(), 1);
    EXPECT_EQ(Object.getStatus(0)->Name(), "Created");
    EXPECT_EQ(Object.getStatus(0)->StatusType(), xmlstCode);
    EXPECT_EQ(Object.getStatus(0)->Comment(), "first");
    // A status read from XML is not new, in contrast to one added by a setter during the session.
    EXPECT_FALSE(Object.getStatus(0)->isNew());
    EXPECT_EQ(Object.getDocument(0)->Description(), "Note one");
}

TEST_F(XmlObjectTest, SavingOutsideDesignModeIsRefused)
{
    BindUser(/*Design=*/false);
    TxmlObject Object(nullptr, "Client");
    TxmlDocument Doc(nullptr);
    try {
        Object.CreateXMLItem(&Doc);
        ADD_FAILURE() << "no exception";
    } catch (const Exception& E) {
        // The class name is compared exactly, so an exception of a derived class would fail here
        // even though the handler catches it.
        EXPECT_STREQ(E.ClassName(), "Exception");
        EXPECT_EQ(E.Message(), "Impossible de sauvegarder dans ce mode d'exécution : vous n'avez pas le droit de "
                               "conception du modèle.");
    }
    // The refusal must come before anything is added, so a failed save leaves no half-built item
    // in the document.
    EXPECT_EQ(Doc.Count(), 0);
}

// Callback that tells the dictionaries which file to read when a language is activated.
class TLoader
{
public:
    bool Load(TTranslateDics* Dics, bool Created, void*)
    {
        // The file name is set only when the call reports a creation; on other calls the
        // dictionaries are left as they are.
        if (Created)
            Dics->SetFileName(dic_Source, std::string(TEST_DATA_DIR) + "/model.DUT");
        return true;
    }
};

TEST_F(XmlObjectTest, TheRefusalIsTranslated)
{
    TGlbUserContext* User = BindUser(/*Design=*/false);
    User->SetGlbUserLanguage("ENU");
    TLoader Loader;
    GlbTranslateDictionaries->ActivateLanguage(1033, MakeMethod(&Loader, &TLoader::Load), nullptr);
    TxmlObject Object(nullptr, "Client");
    TxmlDocument Doc(nullptr);
    // Kept outside the try block so the message can be checked after the language has been
    // switched back.
    std::string Message;
    try {
        Object.CreateXMLItem(&Doc);
    } catch (const Exception& E) {
        Message = E.Message();
    }
    // The dictionaries are global, so the default language is restored before the check; otherwise
    // later tests would get translated messages.
    GlbTranslateDictionaries->ActivateDefaultLanguage();
    EXPECT_EQ(Message, "Cannot save in this execution mode: you may not design the model.");
}

TEST_F(XmlObjectTest, DocumentingAddsOneStatusPerChange)
{
    BindUser(/*Design=*/true, "carol");
    TxmlObject Object(nullptr, "Client");
    Object.SetDescription("First");
    // Setting the same text again is not a change, so the status count stays at one.
    Object.SetDescription("First");
    ASSERT_EQ(Object.StatusCount(), 1);
    EXPECT_EQ(Object.getStatus(0)->Name(), "Modification");
    EXPECT_EQ(Object.getStatus(0)->StatusType(), xmlstDoc);
    EXPECT_EQ(Object.getStatus(0)->Author(), "carol");
    EXPECT_TRUE(Object.getStatus(0)->isNew());
    EXPECT_EQ(Object.Author(), "carol");
    EXPECT_EQ(Object.DateModif(), FormatDateTime("dd/mm/yy", Date()));
    // Day, month and two-digit year with separators, as in 01/02/25, make eight characters.
    EXPECT_EQ(Object.DateModif().size(), 8u);
    Object.SetDocumentation("Doc");
    EXPECT_EQ(Object.StatusCount(), 2);
    // AssignDescription stores the text without documenting it, so no third status appears.
    Object.AssignDescription("Quiet");
    EXPECT_EQ(Object.StatusCount(), 2);
}

TEST_F(XmlObjectTest, ModificationDates)
{
    // Two-digit and four-digit years give the same day. An empty text, an unreadable one and a day
    // that does not exist, such as 31 February, all give 0 instead of raising.
    const struct { std::string_view Text; TDateTime Date; } Cases[] = {
        {"13/12/2026", EncodeDate(2026, 12, 13)}, {"13/12/26", EncodeDate(2026, 12, 13)},
        {"", 0},                                  {"garbage", 0},
        {"31/02/2026", 0},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        auto Doc = Parse("<xmlObject Date=\"" + std::string(C.Text) + "\"/>");
        TxmlObject Object(nullptr, "");
        Object.LoadFromXML(Doc->DocumentElement());
        EXPECT_EQ(Object.DateModifAsDateTime(), C.Date);
    }
}

TEST_F(XmlObjectTest, DescriptionAsText)
{
    TxmlObject Object(nullptr, "");
    // The doubled backslashes put the literal characters \r and \n in the text, not real line
    // breaks. They are removed in either letter case with nothing put in their place, and the
    // outer blanks go too.
    Object.AssignDescription("  one\\r\\ntwo\\R\\Nthree  ");
    EXPECT_EQ(Object.DescriptionAsText(), "onetwothree");
    // No documentation was set, so the text falls back to the description.
    EXPECT_EQ(Object.DocumentationAsText(), "onetwothree");
    Object.AssignDescription("{\\rtf1\\ansi Hello}");
    EXPECT_EQ(Object.DescriptionAsText(), "Hello");
}

TEST_F(XmlObjectTest, RenamingNotifiesOnce)
{
    TListener Listener;
    TxmlObject Object(nullptr, "A");
    Object.NotifyList()->Add(MakeMethod(&Listener, &TListener::Handle));
    Object.OnNameChange = MakeMethod(&Listener, &TListener::NameChanged);
    Object.SetName("B");
    // The name is already B, so neither the OnNameChange handler nor the notify list may hear of
    // it again.
    Object.SetName("B");
    EXPECT_EQ(Object.Name(), "B");
    EXPECT_EQ(Listener.Renamed, 1);
    ASSERT_EQ(Listener.Events.size(), 1u);
    EXPECT_EQ(Listener.Events[0], (TListener::TEvent{&Object, 4, 0, nullptr}));
}

TEST_F(XmlObjectTest, DestructionAnnouncesItself)
{
    // Declared outside the inner scope so that it is still alive when the object's destruction
    // calls it.
    TListener Listener;
    {
        TxmlObject Object(nullptr, "A");
        Object.NotifyList()->Add(MakeMethod(&Listener, &TListener::Handle));
    }
    ASSERT_EQ(Listener.Events.size(), 1u);
    EXPECT_EQ(Listener.Events[0].Event, 2);
}

// Counts the changes that reach it.
class TCountingObject : public TxmlObject
{
public:
    using TxmlObject::TxmlObject;
    // Does not call the inherited method, so the climb ends here and each arriving change is
    // counted once.
    void Changed() override { ++Changes; }
    int Changes = 0;
};

TEST_F(XmlObjectTest, ChangesClimbTheOwnerChain)
{
    TCountingObject Top(nullptr, "Top");
    // A plain object in between shows that a change is passed on by each owner and does not just
    // reach the direct one.
    TxmlObject Middle(&Top, "Middle");
    TxmlObject Leaf(&Middle, "Leaf");
    Leaf.SetName("Renamed");
    Leaf.SetAccess(xmlPrivate);
    Leaf.SetSecureOptions({soSecure});
    Leaf.SetDescription("no change reported");
    // Four setters ran but only two changes arrive: storing a value does not always mean reporting
    // it, and SetDescription is one that stays silent.
    EXPECT_EQ(Top.Changes, 2);
    EXPECT_EQ(Leaf.Parent(), &Middle);
}

// The description of a note used to be read as its parent's own when the
// parent had none: saving again made the note's texts the parent's.
TEST_F(XmlObjectTest, ANotesTextsStayTheNotes)
{
    auto Doc = Parse("<xmlObject Nom=\"Client\"><notes><Document Nom=\"N1\"><Description>Note text</Description>"
                     "<Documentation>Note doc</Documentation><Statuts><Statut Nom=\"S\"/></Statuts>"
                     "</Document></notes></xmlObject>");
    TxmlObject Object(nullptr, "");
    Object.LoadFromXML(Doc->DocumentElement());
    EXPECT_EQ(Object.Description(), "");
    EXPECT_EQ(Object.Documentation(), "");
    // The note's status must not be counted for the parent either.
    EXPECT_EQ(Object.StatusCount(), 0);
    ASSERT_EQ(Object.DocumentCount(), 1);
    EXPECT_EQ(Object.getDocument(0)->Description(), "Note text");
    EXPECT_EQ(Object.getDocument(0)->StatusCount(), 1);
    TxmlDocument Again(nullptr);
    TxmlItem* Item = Object.CreateXMLItem(&Again);
    // The saved item still holds the note's Description further down, so this lookup must not
    // descend into the notes.
    EXPECT_EQ(Item->FindSelfItem("Description"), nullptr);
}

TEST_F(XmlObjectTest, ASaveAndLoadGivesTheSameObject)
{
    TxmlObject Object(nullptr, "Client");
    Object.SetAccess(xmlPublished);
    Object.SetisPublished(true);
    Object.SetisSecure(true);
    Object.SetDescription("Customer");
    Object.SetDocumentation("{\\rtf1\\ansi The customer}");
    TxmlStatus* Review = Object.AddStatus();
    Review->SetName("Review");
    Review->SetStatusType(xmlstTest);
    Review->SetComment("checked");
    Object.AddDocument("Guide", "User guide");
    // Created through its class info with the object as owner, which gives a note of a derived
    // class that is saved under its own element name.
    auto* File = static_cast<TDocumentFileInfo*>(CreateXmlObject(&TDocumentFileInfo::ClassInfo, &Object, "Manual"));
    File->SetFileName("manual.pdf");
    Object.AddDocument(File);

    TxmlDocument Doc(nullptr);
    Object.CreateXMLItem(&Doc);
    const std::string Text = Xml(Doc);
    auto Reloaded = Parse(Text);
    // No owner is passed, so the test itself has to free the copy.
    std::unique_ptr<TxmlObject> Copy(
        CreateXmlObject(&TxmlObject::ClassInfo, nullptr, Reloaded->DocumentElement()));

    EXPECT_EQ(Copy->Name(), "Client");
    EXPECT_EQ(Copy->Access(), xmlPublished);
    EXPECT_TRUE(Copy->isPublished());
    EXPECT_TRUE(Copy->isSecure());
    EXPECT_FALSE(Copy->isSealed());
    EXPECT_EQ(Copy->Description(), "Customer");
    EXPECT_EQ(Copy->Documentation(), "{\\rtf1\\ansi The customer}");
    EXPECT_EQ(Copy->Author(), Object.Author());
    EXPECT_EQ(Copy->DateModif(), Object.DateModif());
    // Stops the test if the counts differ, since the loop below uses the same index on both
    // objects.
    ASSERT_EQ(Copy->StatusCount(), Object.StatusCount());
    for (int I = 0; I < Copy->StatusCount(); ++I) {
        SCOPED_TRACE(I);
        EXPECT_TRUE(Copy->getStatus(I)->SameAs(Object.getStatus(I)));
        EXPECT_FALSE(Copy->getStatus(I)->isNew());
    }
    ASSERT_EQ(Copy->DocumentCount(), 2);
    // The note was named "Manual", so the search ignores case. The cast succeeds only if the load
    // chose the file class again from the element name.
    auto* CopiedFile = dynamic_cast<TDocumentFileInfo*>(Copy->FindDocument("manual"));
    ASSERT_NE(CopiedFile, nullptr);
    // The relative name comes back as a full path.
    EXPECT_EQ(CopiedFile->FileName(), ExpandFileName("manual.pdf"));
    EXPECT_EQ(Copy->FindDocument("Guide")->Description(), "User guide");
    EXPECT_STREQ(Copy->FindDocument("Guide")->ClassName(), "TDocumentInfo");

    // Saved again, the same text.
    TxmlDocument Twice(nullptr);
    Copy->CreateXMLItem(&Twice);
    EXPECT_EQ(Xml(Twice), Text);
}

TEST_F(XmlObjectTest, AssignCopiesTheModelFields)
{
    TxmlObject Source(nullptr, "Src");
    Source.SetAccess(xmlPrivate);
    Source.SetDescription("D");
    Source.AddDocument("Note", "N");
    TxmlObject Target(nullptr, "T");
    Target.Assign(&Source);
    EXPECT_EQ(Target.Name(), "Src");
    EXPECT_EQ(Target.Access(), xmlPrivate);
    EXPECT_EQ(Target.Description(), "D");
    // The one status is the one SetDescription gave the source; assigning copies it and adds none
    // of its own.
    EXPECT_EQ(Target.StatusCount(), 1);
    ASSERT_EQ(Target.DocumentCount(), 1);
    // Notes are copied, not shared: the target gets its own object and becomes its owner.
    EXPECT_NE(Target.getDocument(0), Source.getDocument(0));
    EXPECT_EQ(Target.getDocument(0)->Owner(), &Target);

    TxmlObject Empty(nullptr, "E");
    // Assigning replaces the notes instead of merging them, so a source without notes leaves the
    // target with none.
    Target.Assign(&Empty);
    EXPECT_EQ(Target.DocumentCount(), 0);
    // A source that is not a model object cannot be converted and raises.
    TPersistent Other;
    EXPECT_THROW(Target.Assign(&Other), EConvertError);
}

TEST_F(XmlObjectTest, AddingANoteItHoldsAlreadyKeepsIt)
{
    TxmlObject Object(nullptr, "O");
    TxmlObject* Note = Object.AddDocument("Note", "N");
    // The object already holds this very pointer. Handling it as a replacement for the note of
    // that name would drop the note being added.
    Object.AddDocument(Note);
    ASSERT_EQ(Object.DocumentCount(), 1);
    EXPECT_EQ(Object.FindDocument("Note"), Note);
    EXPECT_EQ(Note->Description(), "N");

    // Another note of that name still takes the place of the first.
    auto* Other = new TDocumentFileInfo(&Object, "NOTE");
    Object.AddDocument(Other);
    ASSERT_EQ(Object.DocumentCount(), 1);
    EXPECT_EQ(Object.FindDocument("note"), Other);
    // Null is ignored.
    Object.AddDocument(nullptr);
    EXPECT_EQ(Object.DocumentCount(), 1);
}

TEST_F(XmlObjectTest, ARenamedNoteIsFoundAndRemovedByItsNewName)
{
    TxmlObject Object(nullptr, "O");
    TxmlObject* A = Object.AddDocument("a", "");
    TxmlObject* B = Object.AddDocument("b", "");
    // The collection is ordered by name, so the rename has to move the entry: a, b becomes b, z.
    A->SetName("z");
    EXPECT_EQ(Object.FindDocument("z"), A);
    EXPECT_EQ(Object.FindDocument("a"), nullptr);
    EXPECT_EQ(Object.getDocument(0), B);
    EXPECT_EQ(Object.getDocument(1), A);
    // The name is taken, so the existing note is returned. Its description stays empty, as the
    // saved text further down shows, so "other" is not applied.
    EXPECT_EQ(Object.AddDocument("z", "other"), A);

    // A name another note holds is refused and nothing moves.
    try {
        // Names are compared without case, so "Z" collides with the note now called "z".
        B->SetName("Z");
        ADD_FAILURE() << "no exception";
    } catch (const Exception& E) {
        EXPECT_EQ(E.Message(), "String list does not allow duplicates");
    }
    EXPECT_EQ(B->Name(), "b");
    EXPECT_EQ(Object.FindDocument("b"), B);
    // Changing only the case of its own name is no collision with itself.
    B->SetName("B");
    EXPECT_EQ(Object.FindDocument("b"), B);

    TxmlDocument Doc(nullptr);
    Object.CreateXMLItem(&Doc);
    EXPECT_EQ(Xml(Doc), "<xmlObject Nom=\"O\"><notes><Document Nom=\"B\"/><Document Nom=\"z\"/></notes></xmlObject>");

    Object.RmvDocument("z");
    ASSERT_EQ(Object.DocumentCount(), 1);
    EXPECT_EQ(Object.FindDocument("z"), nullptr);
    Object.RmvDocument(B);
    EXPECT_EQ(Object.DocumentCount(), 0);
    // Once the last note is gone there is no collection left, and callers get null instead of an
    // empty list.
    EXPECT_EQ(Object.Documents(), nullptr);
}

TEST_F(XmlObjectTest, ANoteFreedDirectlyLeavesItsCollection)
{
    TxmlObject Object(nullptr, "O");
    // The note must take itself out of its owner's collection when deleted, or the object would
    // keep a dangling pointer that the next searches would run into.
    delete Object.AddDocument("gone", "");
    Object.AddDocument("kept", "");
    EXPECT_EQ(Object.FindDocument("gone"), nullptr);
    ASSERT_EQ(Object.DocumentCount(), 1);
    EXPECT_EQ(Object.getDocument(0)->Name(), "kept");
}

TEST_F(XmlObjectTest, AssigningFromItselfOrItsOwnNoteLosesNothing)
{
    TxmlObject Object(nullptr, "O");
    Object.SetDescription("D");
    // SetDescription already added status 0, so this one has index 1.
    Object.AddStatus()->SetComment("checked");
    TxmlObject* Note = Object.AddDocument("Note", "N");
    auto* File = new TDocumentFileInfo(&Object, "File");
    File->SetFileName("/tmp/f.pdf");
    Object.AddDocument(File);

    Object.Assign(&Object);
    EXPECT_EQ(Object.Name(), "O");
    EXPECT_EQ(Object.Description(), "D");
    ASSERT_EQ(Object.StatusCount(), 2);
    EXPECT_EQ(Object.getStatus(1)->Comment(), "checked");
    ASSERT_EQ(Object.DocumentCount(), 2);
    // The same pointers are expected, not equal copies: assigning an object to itself must not
    // rebuild its notes.
    EXPECT_EQ(Object.FindDocument("Note"), Note);
    EXPECT_EQ(Object.FindDocument("File"), File);

    // The copy is taken before the notes, the source among them, go.
    Note->AddDocument("Inner", "I");
    // The source is one of the notes being replaced, so Note is not used again after this call.
    Object.Assign(Note);
    EXPECT_EQ(Object.Name(), "Note");
    EXPECT_EQ(Object.Description(), "N");
    ASSERT_EQ(Object.DocumentCount(), 1);
    EXPECT_EQ(Object.getDocument(0)->Name(), "Inner");
    EXPECT_EQ(Object.getDocument(0)->Owner(), &Object);

    TDocumentFileInfo Holder(nullptr, "H");
    auto* Own = new TDocumentFileInfo(&Holder, "Own");
    Own->SetFileName("/tmp/own.pdf");
    Holder.AddDocument(Own);
    // The same case for a derived class: its own field, the file name, must also be read before
    // the note that supplies it goes. Own has no notes, so Holder ends up with none.
    Holder.Assign(Own);
    EXPECT_EQ(Holder.FileName(), "/tmp/own.pdf");
    EXPECT_EQ(Holder.DocumentCount(), 0);
    Holder.Assign(&Holder);
    EXPECT_EQ(Holder.FileName(), "/tmp/own.pdf");
}

TEST_F(XmlObjectTest, ReferersAreToldLastFirst)
{
    // Logs its number when told that the object is unloaded, so the log shows the order of the
    // calls.
    struct TRef : TxmlObjectRef
    {
        TRef(std::vector<int>& L, int I) : Log(L), Id(I) {}
        void ObjectUnLoaded(TxmlObject*) override { Log.push_back(Id); }
        std::vector<int>& Log;
        int Id;
    };
    std::vector<int> Log;
    // The referers and the log are declared before the object and therefore outlive it.
    TRef First(Log, 1), Second(Log, 2), Third(Log, 3);
    TxmlObject Object(nullptr, "O");
    Object.AddUnLoadNotification(&First);
    Object.AddUnLoadNotification(&Second);
    Object.AddUnLoadNotification(&Third);
    Object.RemoveUnLoadNotification(&Second);
    TxmlObject NewOwner(nullptr, "N");
    Object.ChangeOwner(&NewOwner);
    // Changing the owner is what triggers the calls. With the second referer removed, 1, 2, 3
    // leaves 3 and then 1.
    EXPECT_EQ(Log, (std::vector<int>{3, 1}));
    EXPECT_EQ(Object.Owner(), &NewOwner);
}

TEST_F(XmlObjectTest, RunTimeCrossReferences)
{
    TxmlObject Object(nullptr, "O");
    Object.AddRunTimeUse("Orders");
    // Differs only in case from the name before it, so it is not added again and the first
    // spelling is kept.
    Object.AddRunTimeUse("ORDERS");
    Object.AddRunTimeUsedBy("Invoice");
    EXPECT_EQ(Object.RunTimeUseCount(), 1);
    EXPECT_EQ(Object.getUse(0), "Orders");
    EXPECT_EQ(Object.getUsedBy(0), "Invoice");
    Object.ClearRunTimeInformations();
    EXPECT_EQ(Object.RunTimeUseCount(), 0);
    EXPECT_EQ(Object.RunTimeUsedByCount(), 0);
}

// ---------------------------------------------------------------- collections

class CollectionTest : public ModelTest
{
protected:
    void SetUp() override { Owner.NotifyList()->Add(MakeMethod(&Listener, &TListener::Handle)); }

    // The new object has Owner as its owner but is in no list yet; it is up to the caller to add
    // it.
    TxmlObject* New(std::string_view Name) { return CreateXmlObject(&TxmlObject::ClassInfo, &Owner, Name); }

    TDsgnObject Owner{nullptr};
    TListener Listener;
};

TEST_F(CollectionTest, UnnamedObjectsGetTheSmallestFreeNumber)
{
    TxmlObjects List(&Owner, 30, "xmlObject", &TxmlObject::ClassInfo);
    TxmlObject* A = New("");
    TxmlObject* B = New("");
    TxmlObject* C = New("");
    List.Add(A);
    List.Add(B);
    List.Add(C);
    EXPECT_EQ(A->Name(), "1");
    EXPECT_EQ(B->Name(), "2");
    EXPECT_EQ(C->Name(), "3");
    // Frees the number 2 while 1 and 3 stay in use, so the next unnamed object must become 2 and
    // not 4.
    List.Remove(B);
    TxmlObject* D = New("");
    List.Add(D);
    EXPECT_EQ(D->Name(), "2");
    EXPECT_EQ(List.Find("2"), D);
}

TEST_F(CollectionTest, TheOwnerHearsOfAdditionsRemovalsAndLoading)
{
    // The 30 given here comes back as the event number of the notifications, and the action tells
    // what happened: 2 for an addition, 3 for a removal, 4 for loaded and 5 for unloaded.
    TxmlObjects List(&Owner, 30, "xmlObject", &TxmlObject::ClassInfo);
    TxmlObject* A = New("a");
    List.Add(A);
    List.Loaded();
    List.UnLoaded();
    List.Remove(A);
    TxmlObject Outsider(nullptr, "a");
    // This object was never in the list, so removing it must notify nobody, even though it bears
    // the name of one that was.
    List.Remove(&Outsider);
    EXPECT_EQ(Listener.Events, (std::vector<TListener::TEvent>{{&Owner, 30, 2, A},
                                                                {&Owner, 30, 4, nullptr},
                                                                {&Owner, 30, 5, nullptr},
                                                                {&Owner, 30, 3, A}}));
}

TEST_F(CollectionTest, ADuplicateNameRaisesAndTheCallerKeepsTheObject)
{
    TxmlObjects List(&Owner, 30, "xmlObject", &TxmlObject::ClassInfo);
    List.Add(New("Client"));
    // Drops the event of the first addition, so that the check below sees only what the failed one
    // would send.
    Listener.Events.clear();
    // Held by a smart pointer because a refused object stays with the caller, who has to free it.
    std::unique_ptr<TxmlObject> Twin(New("CLIENT"));
    try {
        List.Add(Twin.get());
        ADD_FAILURE() << "no exception";
    } catch (const Exception& E) {
        EXPECT_STREQ(E.ClassName(), "EStringListError");
        EXPECT_EQ(E.Message(), "String list does not allow duplicates");
    }
    EXPECT_TRUE(Listener.Events.empty());
    EXPECT_EQ(List.Count(), 1);
    EXPECT_NE(List.Find("client"), Twin.get());
}

TEST_F(CollectionTest, ARenamedObjectKeepsItsPlaceByName)
{
    TxmlObjects List(&Owner, 30, "xmlObject", &TxmlObject::ClassInfo);
    TxmlObject* First = New("");
    List.Add(First);
    List.Add(New("m"));
    // The list had numbered it "1"; as "z" it moves behind "m", to index 1.
    First->SetName("z");
    EXPECT_EQ(List.Find("z"), First);
    EXPECT_EQ(List.Find("1"), nullptr);
    EXPECT_EQ(List.getItem(1), First);
    // The number it left is free again.
    TxmlObject* Next = New("");
    List.Add(Next);
    EXPECT_EQ(Next->Name(), "1");
    Listener.Events.clear();
    // Must find the object under its new name. The list held z, m and the new 1, so two remain.
    List.Remove(First);
    EXPECT_EQ(List.Count(), 2);
    EXPECT_EQ(Listener.Events, (std::vector<TListener::TEvent>{{&Owner, 30, 3, First}}));
}

TEST_F(CollectionTest, SavedInNameOrderWithoutTemporaries)
{
    TxmlObjects List(&Owner, 30, "xmlObject", &TxmlObject::ClassInfo);
    List.Add(New("b"));
    List.Add(New("A"));
    TxmlObject* Scratch = New("c");
    // A temporary object is left out of the saved text but stays in the list, so the count is
    // still three afterwards.
    Scratch->SetTemporary(true);
    List.Add(Scratch);
    TxmlDocument Doc(nullptr);
    auto* Root = new TxmlItem(&Doc, "root");
    List.SaveToXMLItem(Root);
    EXPECT_EQ(Xml(Doc), "<root><xmlObject Nom=\"A\"/><xmlObject Nom=\"b\"/></root>");
    EXPECT_EQ(List.Count(), 3);
}

TEST_F(CollectionTest, LoadsMapperByMapper)
{
    TxmlObjects List(&Owner, 19, "Document", &TDocumentInfo::ClassInfo);
    // The constructor already tied the element name Document to the note class; this adds a second
    // element name with a class of its own.
    List.ClassMapper().Add("DocumentFichier", &TDocumentFileInfo::ClassInfo);
    auto Doc = Parse("<notes><DocumentFichier Nom=\"f1\"><Valeur>/a</Valeur></DocumentFichier>"
                     "<Document Nom=\"d2\"/><DocumentFichier Nom=\"f2\"/><Document Nom=\"d1\"/><Other Nom=\"x\"/>"
                     "</notes>");
    Listener.Events.clear();
    // Elements are read in one pass for each mapped name, not in the order of the text: first the
    // Document elements d2 and d1, then the DocumentFichier elements f1 and f2. Other has no
    // mapping and is skipped, which leaves four.
    List.LoadFromXMLItem(&Owner, Doc->DocumentElement());
    ASSERT_EQ(List.Count(), 4);
    std::vector<std::string> Added;
    // The events keep the order in which the objects were added, which the list itself no longer
    // shows because it sorts by name.
    for (const auto& E : Listener.Events)
        Added.push_back(static_cast<TxmlObject*>(E.Object)->Name());
    EXPECT_EQ(Added, (std::vector<std::string>{"d2", "d1", "f1", "f2"}));
    EXPECT_STREQ(List.Find("f1")->ClassName(), "TDocumentFileInfo");
    EXPECT_EQ(static_cast<TDocumentFileInfo*>(List.Find("f1"))->FileName(), "/a");
    EXPECT_STREQ(List.Find("d1")->ClassName(), "TDocumentInfo");
    EXPECT_EQ(List.getItem(0)->Name(), "d1");
    // Element names are looked up in the mapper without regard to case.
    EXPECT_EQ(List.ClassMapper().Find("DOCUMENT"), &TDocumentInfo::ClassInfo);
}

} // namespace
