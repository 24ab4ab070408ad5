/*
 * Translates the text once, at construction; later texts go straight to the label, which is the
 * only place the value is kept.
 */
#include "shell/CNSTextField.h"

#include "shell/ShellText.h"

CNSTextField::CNSTextField(const char *text) : _label(std::make_unique<Gtk::Label>(ShellText::Localized(text))) {}

CNSTextField::~CNSTextField() = default;

std::string CNSTextField::stringValue() const { return _label->get_text(); }

void CNSTextField::setStringValue(const std::string &text) { _label->set_text(text); }
