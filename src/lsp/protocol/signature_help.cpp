#include "src/lsp/protocol/signature_help.hpp"
#include "src/lsp/protocol/signature_help_traits.hpp"

#include "orvex-base/utf8.hpp"

namespace orvex::lsp::protocol {

Status Codec<LabelOffsets>::read(Json &value, LabelOffsets &out) {
  if (!value.is_array()) {
    return decode_failure(DecodeFailure::WrongType);
  }
  if (value.size() != 2) {
    return decode_failure(DecodeFailure::WrongLength);
  }
  if (Status status = Codec<std::uint32_t>::read(value[0], out.start); !status) {
    return within_index(std::move(status), 0);
  }
  return within_index(Codec<std::uint32_t>::read(value[1], out.end), 1);
}

std::uint32_t utf16_length(std::string_view text) {
  std::uint32_t units = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (!utf8::is_continuation(byte)) {
      units += byte >= 0xF0 ? 2 : 1;
    }
  }
  return units;
}

std::optional<SignatureHelp> build_signature_help(const SignatureSource &source) {
  SignatureInformation signature;
  if (source.formals) {
    signature.label = source.name + "(";
    std::uint32_t units = utf16_length(signature.label);
    std::vector<ParameterInformation> parameters;
    for (const FormalArgument &formal : *source.formals) {
      if (!parameters.empty()) {
        signature.label += ", ";
        units += 2;
      }
      std::string rendered = formal.name;
      if (formal.default_value) {
        rendered += " = ";
        rendered += *formal.default_value;
      }
      const std::uint32_t start = units;
      units += utf16_length(rendered);
      signature.label += rendered;
      ParameterInformation parameter{LabelOffsets{start, units}, std::nullopt};
      if (const auto described = source.argument_descriptions.find(formal.name);
          described != source.argument_descriptions.end()) {
        parameter.documentation = described->second;
      }
      parameters.push_back(std::move(parameter));
    }
    signature.label += ")";
    if (!parameters.empty()) {
      signature.parameters = std::move(parameters);
    }
    signature.active_parameter = source.active_parameter;
  } else if (source.usage) {
    signature.label = *source.usage;
  } else {
    return std::nullopt;
  }
  std::string text = source.title.value_or("");
  if (source.description) {
    if (!text.empty()) {
      text += "\n\n";
    }
    text += *source.description;
  }
  if (!text.empty()) {
    signature.documentation = MarkupContent{MarkupKind::Markdown, std::move(text)};
  }
  SignatureHelp help;
  help.active_signature = 0;
  help.active_parameter = signature.active_parameter;
  help.signatures.push_back(std::move(signature));
  return help;
}

Json serialize_signature_help(const std::optional<SignatureHelp> &help) {
  return help ? encode(*help) : Json(nullptr);
}

} // namespace orvex::lsp::protocol
