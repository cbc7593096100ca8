/*
 * Keeps the wizard's pages in a table of weak pointers and one process-wide pointer to the
 * navigator; show, hide and the top-page search go through widget(), so a destroyed or unentered
 * page reads as null and is skipped.
 */
#include "app/wizard/WizardNavigator.h"

#include "app/patients/PatientTableView.h"

namespace {

// Main thread only.
WizardNavigator*& sharedNavigator() {
    static WizardNavigator* navigator = nullptr;
    return navigator;
}

// Step1 is 0 and Step6 is 9; pages_ is indexed unchecked, so a new enum value needs
// wizardPageCount raised.
std::size_t slot(WizardPage name) {
    return static_cast<std::size_t>(name);
}

}  // namespace

WizardNavigator::WizardNavigator() {
    sharedNavigator() = this;
}

WizardNavigator::~WizardNavigator() {
    // A navigator made later may hold the pointer by now, and must keep it.
    if (sharedNavigator() == this) {
        sharedNavigator() = nullptr;
    }
}

WizardNavigator* WizardNavigator::shared() {
    return sharedNavigator();
}

void WizardNavigator::addPage(WizardPage name, QWidget& page) {
    pages_[slot(name)] = &page;
}

void WizardNavigator::show(WizardPage name) {
    if (auto* page = widget(name)) {
        page->show();
    }
}

void WizardNavigator::hide(WizardPage name) {
    if (auto* page = widget(name)) {
        page->hide();
    }
}

bool WizardNavigator::isShown(WizardPage name) const {
    const auto* page = widget(name);
    // isVisible() would be false for pages inside a hidden main window, leaving current() empty.
    return page && !page->isHidden();
}

std::optional<WizardPage> WizardNavigator::current() const {
    // Later pages lie over earlier ones.
    for (std::size_t index = wizardPageCount; index-- > 0;) {
        // Runs from 9 down to 0: with Step3 and Step5a shown, it stops at 5.
        const auto name = static_cast<WizardPage>(index);
        if (isShown(name)) {
            return name;
        }
    }
    return std::nullopt;
}

QWidget* WizardNavigator::widget(WizardPage name) const {
    return pages_[slot(name)].data();
}

void WizardNavigator::setPatientTable(PatientTableView& table) {
    patientTable_ = &table;
}

PatientTableView* WizardNavigator::patientTable() const {
    return patientTable_.data();
}
