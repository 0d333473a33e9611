#pragma once
#include <QString>
#include <functional>

class QWidget;

// Modal message boxes: the text alone, one OK button, no icon, captioned with
// the application's title. Tests replace the presenter so nothing blocks.
namespace MessageBox {

inline constexpr char kTitle[] = "KAMOJIRA";

using Presenter = std::function<void(QWidget* parent, const QString& text)>;

// Shows the text and returns when the user has closed the box.
void Show(QWidget* parent, const QString& text);

// Replaces the presenter; an empty one puts back the real message box.
void SetPresenter(Presenter presenter);

}  // namespace MessageBox
