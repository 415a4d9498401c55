// Solves an LP file with the WebAssembly build of HiGHS and prints one JSON
// line: {"status": ..., "objective": ..., "columns": {name: value, ...}}.
//   node highs_solve.mjs model.lp
import { readFileSync } from "node:fs";
import loadHighs from "highs";

const text = readFileSync(process.argv[2], "utf8");
const highs = await loadHighs();
let result;
try {
  result = highs.solve(text, { output_flag: false });
} catch (error) {
  console.log(JSON.stringify({ status: "read error", message: String(error) }));
  process.exit(1);
}
const columns = {};
for (const [name, column] of Object.entries(result.Columns)) columns[name] = column.Primal;
console.log(JSON.stringify({ status: result.Status, objective: result.ObjectiveValue, columns }));
