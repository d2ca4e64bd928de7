#pragma once
// What a screen reader learns about the page tabs: each tab by its caption, and which one is
// selected (the stock interface of this Qt only marks the current tab as focused).

class QTabBar;

namespace bosstimer {

// Makes the tab bar describe its tabs this way; call before anything asks the bar for its
// accessible interface.
void DescribeTabsAsSelectable(QTabBar* bar);

}  // namespace bosstimer
