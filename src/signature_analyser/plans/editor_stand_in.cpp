// The record editor is built in a later step; until then "Edit/Add Records"
// opens nothing.
#include "signature_analyser/plans/plans.h"

int ORM_RecordEditorWindow() { return 0; }
