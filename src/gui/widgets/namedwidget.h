#pragma once
// A control made with its object name: the name the layout, the tests and the documentation
// know it by (超级按钮1, 查询目标_未, ...).

#include <QString>
#include <utility>

template <typename W, typename... Args> W* NamedWidget(const QString& name, Args&&... args) {
    auto* widget = new W(std::forward<Args>(args)...);
    widget->setObjectName(name);
    return widget;
}
