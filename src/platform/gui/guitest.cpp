/*
 * Replaces the dialog service and the notification area with objects that a test can script and
 * inspect. Each installs itself on construction, keeps the one it replaced and puts that back on
 * destruction, so nested instances must be destroyed in reverse order. Dialog calls are recorded
 * and answered from queues filled beforehand, so none of them waits for a user.
 */
#include "guitest.h"

#include <algorithm>

// ---------------------------------------------------------------- TScriptedDialogs

TScriptedDialogs::TScriptedDialogs() : FPrevious(SetDialogService(this)) {}

TScriptedDialogs::~TScriptedDialogs()
{
    SetDialogService(FPrevious);
}

std::vector<std::string> TScriptedDialogs::Errors() const
{
    std::vector<std::string> Texts;
    for (const TShown& S : FShown)
        if (S.Kind == "error")
            Texts.push_back(S.Text);
    return Texts;
}

void TScriptedDialogs::ShowMessage(std::string_view Title, std::string_view Message)
{
    FShown.push_back({"message", std::string(Title), std::string(Message)});
}

// The dialog type and buttons are ignored, so a queued answer is returned even if no such button
// was offered. An empty queue answers mrCancel.
TModalResult TScriptedDialogs::MessageDlg(std::string_view Title, std::string_view Message, TMsgDlgType,
                                          TMsgDlgButtons)
{
    FShown.push_back({"dialog", std::string(Title), std::string(Message)});
    if (Answers.empty())
        return mrCancel;
    const TModalResult R = Answers.front();
    Answers.pop_front();
    return R;
}

bool TScriptedDialogs::InputQuery(std::string_view Caption, std::string_view Prompt, std::string& Value)
{
    FShown.push_back({"query", std::string(Caption), std::string(Prompt)});
    // With nothing queued, the query counts as cancelled and Value keeps its text.
    if (Queries.empty())
        return false;
    Value = Queries.front();
    Queries.pop_front();
    return true;
}

bool TScriptedDialogs::FileDialog(TFileDialogRequest& Request)
{
    FShown.push_back({"file", Request.Title, Request.FileName});
    // The copy is taken before the answer is filled in, so a test sees the request as the caller
    // made it.
    FileRequests.push_back(Request);
    if (Files.empty())
        return false;
    Request.FileName = Files.front();
    Request.Files = {Request.FileName};
    Files.pop_front();
    return true;
}

void TScriptedDialogs::ShowException(std::string_view Title, std::string_view Message)
{
    FShown.push_back({"error", std::string(Title), std::string(Message)});
}

// ---------------------------------------------------------------- TFakeNotificationArea

TFakeNotificationArea::TFakeNotificationArea(bool Available)
    : FPrevious(SetNotificationArea(this)), FAvailable(Available)
{
}

TFakeNotificationArea::~TFakeNotificationArea()
{
    SetNotificationArea(FPrevious);
}

// An icon is identified by window and ID together. The pointer leads into FIcons, so do not keep
// it across an Add or Delete.
TFakeNotificationArea::TIcon* TFakeNotificationArea::Find(const TNotifyIconData& Data)
{
    auto It = std::find_if(FIcons.begin(), FIcons.end(),
                           [&](const TIcon& I) { return I.Wnd == Data.Wnd && I.ID == Data.uID; });
    return It == FIcons.end() ? nullptr : &*It;
}

bool TFakeNotificationArea::Add(const TNotifyIconData& Data)
{
    if (!FAvailable || Find(Data))
        return false;
    // The entry starts blank, and Modify then fills in just the parts whose flags are set. A
    // second Add for the same window and ID fails above.
    FIcons.push_back({Data.Wnd, Data.uID, 0, false, {}});
    return Modify(Data);
}

bool TFakeNotificationArea::Modify(const TNotifyIconData& Data)
{
    TIcon* I = Find(Data);
    if (!I)
        return false;
    if (Data.uFlags & NIF_MESSAGE)
        I->CallbackMessage = Data.uCallbackMessage;
    if (Data.uFlags & NIF_ICON)
        I->HasIcon = Data.hIcon != nullptr;
    if (Data.uFlags & NIF_TIP)
        I->Tip = Data.szTip;
    return true;
}

bool TFakeNotificationArea::Delete(const TNotifyIconData& Data)
{
    return std::erase_if(FIcons, [&](const TIcon& I) { return I.Wnd == Data.Wnd && I.ID == Data.uID; }) > 0;
}

bool TFakeNotificationArea::Press(HWND Wnd, unsigned ID, unsigned Mouse)
{
    TNotifyIconData Key;
    Key.Wnd = Wnd;
    Key.uID = ID;
    const TIcon* I = Find(Key);
    // A callback message of 0 means the icon never asked for mouse events, so there is nothing to
    // post.
    if (!I || I->CallbackMessage == 0)
        return false;
    // Posted rather than sent, so the window handles it only once its messages are processed. The
    // icon ID travels in WParam and the mouse message in LParam.
    return PostMessage(Wnd, I->CallbackMessage, ID, static_cast<LPARAM>(Mouse));
}
