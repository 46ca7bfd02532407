// The dispatch identifiers of the office applications' members that callers reach by number, as
// the applications' type libraries fix them: one table for the callers, the office model that
// answers them and the scripted twin.
#pragma once

#include "platform/automation/automation.h"

namespace vh::automation::dispid {

// Word
inline constexpr DispatchId kWordVisible = 23;
inline constexpr DispatchId kWordDocuments = 6;
inline constexpr DispatchId kDocumentsOpen = 15;
inline constexpr DispatchId kDocumentPrintOut = 444;
inline constexpr DispatchId kDocumentClose = 1105;

// Excel
inline constexpr DispatchId kExcelVisible = 558;
inline constexpr DispatchId kExcelWorkbooks = 572;
inline constexpr DispatchId kWorkbooksOpen = 682;
inline constexpr DispatchId kWorkbookPrintOut = 1772;

// PowerPoint
inline constexpr DispatchId kPowerPointVisible = 2030;
inline constexpr DispatchId kPowerPointPresentations = 2001;
inline constexpr DispatchId kPresentationsOpen = 2004;
inline constexpr DispatchId kPresentationPrintOut = 2034;
inline constexpr DispatchId kPresentationClose = 2039;

} // namespace vh::automation::dispid
