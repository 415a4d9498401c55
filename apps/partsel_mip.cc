// Writes the selection model with its selection variables declared binary.
#include "apps/generator_driver.h"

int main() { return partsel::run_generator("partsel_mip", partsel::ModelKind::kInteger); }
