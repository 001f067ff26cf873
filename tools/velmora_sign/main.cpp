#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "commands.h"
#include "console.h"
#include "heap_pages.h"
#include "pades_core/errors.h"

int usage() {
  std::cerr
      << "Upotreba:\n"
         "  velmora-sign slots  MODULE\n"
         "  velmora-sign certs  MODULE [--slot N] [--token LABEL]      (PIN iz VELMORA_PIN)\n"
         "  velmora-sign sign   INPUT OUTPUT [--level B-B|B-T|B-LT|B-LTA] [--tsa URL]\n"
         "  velmora-sign sign   INPUT... (--out-dir DIR | --suffix TEKST) [--jobs N] [--json]\n"
         "                      (serija: jedna prijava na token, jedan red po dokumentu)\n"
         "                      (--p12 FILE | --pkcs11 MODULE [--slot N] [--token LABEL]\n"
         "                                    [--cert-id HEX | --cert-label LABEL] [--key-label "
         "LABEL]\n"
         "                                    [--final-pin-try])\n"
         "                      [--reason TEXT] [--location TEXT] [--contact TEXT] [--field NAME]\n"
         "                      [--page N --box X0,Y0,X1,Y1] [--stamp-fields KEY,KEY,...] [--font "
         "PATH]\n"
         "                      [--network-timeout SEKUNDE]   (sav mrežni rad potpisa, 60 s)\n"
         "  velmora-sign verify FILE [--json] [--trust FILE.pem]... [--no-system-trust] "
         "[--offline]\n"
         "                      [--report-xml IZVJESTAJ.xml]   (izvještaj o validaciji, XML)\n"
         "  velmora-sign extend INPUT OUTPUT --level B-LT|B-LTA [--tsa URL] [--trust FILE.pem]...\n"
         "                      [--no-system-trust] [--network-timeout SEKUNDE]\n"
         "  velmora-sign extend INPUT... (--out-dir DIR | --suffix TEKST) --level ...  (serija)\n"
         "  (lozinka šifrovanog PDF-a, kad je potrebna: VELMORA_PDF_PASS)\n"
         "  velmora-sign KOMANDA --help   pomoć za komandu\n";
  return 2;
}

int main(int argc, char** argv) {
  prefer_huge_heap_pages();
  const std::vector<std::string> arguments = utf8_arguments(argc, argv);
  if (arguments.size() < 2) return usage();
  const std::string command = arguments[1];
  if (command == "-h" || command == "--help") {
    usage();
    return 0;
  }
  const Args args(arguments.begin() + 2, arguments.end());
  try {
    if (command == "slots") return cmd_slots(args);
    if (command == "certs") return cmd_certs(args);
    if (command == "sign") return cmd_sign(args);
    if (command == "verify") return cmd_verify(args);
    if (command == "extend") return cmd_extend(args);
  } catch (const std::exception& e) {
    std::cerr << pades_core::error_text(e) << "\n";
    return 1;
  }
  return usage();
}
