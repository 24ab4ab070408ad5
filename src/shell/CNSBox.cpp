/*
 * Builds the translated frame and reads its title back from the frame's label.
 */
#include "shell/CNSBox.h"

#include "shell/ShellText.h"

CNSBox::CNSBox(const char *title) : _frame(std::make_unique<Gtk::Frame>(ShellText::Localized(title))) {}

CNSBox::~CNSBox() = default;

std::string CNSBox::title() const { return _frame->get_label(); }
