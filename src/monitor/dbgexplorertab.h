#pragma once

// The explorer tree as the trace console sees it. The console's list views
// and the data tree view declare tree types of the same names, so the
// console reaches the tree through these functions, not its header.

#include "methods.h"

#include <string>
#include <string_view>

class TComponent;
class TExplorerTreeView;
class TObject;
class TWinControl;
class TXMLRPCHttpRequest;

// The message of a failed call; the tree keeps what it had built.
using TExplorerErrorEvent = TMethod<void(TObject* Sender, const std::string& Message)>;

// A tree filling Parent, owned by Owner.
TExplorerTreeView* NewExplorerTree(TComponent* Owner, TWinControl* Parent, TXMLRPCHttpRequest* Caller,
                                   const TExplorerErrorEvent& OnError);
void RefreshExplorerTree(TExplorerTreeView& Tree, TXMLRPCHttpRequest* Caller, std::string_view ServerURL,
                         std::string_view SessionFilter);
TXMLRPCHttpRequest* ExplorerCaller(const TExplorerTreeView& Tree);
void SetExplorerCaller(TExplorerTreeView& Tree, TXMLRPCHttpRequest* Caller);
// The number of top-level (session) nodes.
int ExplorerSessionCount(const TExplorerTreeView& Tree);
