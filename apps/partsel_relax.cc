// Writes the linear relaxation of the selection model: no Binaries section.
#include "apps/generator_driver.h"

int main() { return partsel::run_generator("partsel_relax", partsel::ModelKind::kRelaxation); }
