#include "command_line.h"

#include <filesystem>
#include <iostream>

Command::Command(const std::string& name, const std::string& description)
    : CLI::App(description, "velmora-sign " + name) {
  CLI::App& app = *this;
  app.option_defaults()->group("Opcije");
  app.set_help_flag("-h,--help", "Prikaži ovu pomoć i izađi")->group("Opcije");
  auto formatter = app.get_formatter();
  formatter->label("Usage", "Upotreba");
  formatter->label("OPTIONS", "OPCIJE");
  formatter->label("Positionals", "Argumenti");
  formatter->label("REQUIRED", "OBAVEZNO");
  formatter->label("TEXT", "TEKST");
  formatter->label("INT", "BROJ");
  formatter->label("Excludes", "Isključuje");
  formatter->label("Needs", "Traži");
  formatter->column_width(34);
}

CLI::Option* add_single_flag(CLI::App& app, const std::string& name, int& count,
                             const std::string& description) {
  return app.add_flag(name, count, description);
}

std::optional<int> parse_command(CLI::App& app, const Args& args) {
  // CLI11 takes the arguments last first.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    std::cout << app.help();
    return 0;
  } catch (const CLI::ParseError&) {
    return usage();
  }
  // A flag given twice is as unusable as an option given twice.
  for (const CLI::Option* option : app.get_options())
    if (option->get_expected_max() == 0 && option->count() > 1) return usage();
  return std::nullopt;
}

std::filesystem::path path_from_utf8(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string output_for(const std::string& input, const std::string& out_dir,
                       const std::string& suffix) {
  namespace fs = std::filesystem;
  const fs::path in = path_from_utf8(input);
  fs::path name = in.filename();
  if (!suffix.empty()) {
    const std::u8string stem = in.stem().u8string();
    const std::u8string extension = in.has_extension() ? in.extension().u8string() : u8".pdf";
    const std::u8string tail(suffix.begin(), suffix.end());
    name = fs::path(stem + tail + extension);
  }
  const fs::path out = out_dir.empty() ? in.parent_path() / name : path_from_utf8(out_dir) / name;
  const std::u8string text = out.u8string();
  return std::string(text.begin(), text.end());
}
