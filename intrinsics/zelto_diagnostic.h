// The system's own diagnostic, raised by its passes and reported to the client.
#pragma once

namespace zelto {
// The plugin diagnostic kind taken at load time.
extern int ZeltoDiagnosticKind;
} // namespace zelto
