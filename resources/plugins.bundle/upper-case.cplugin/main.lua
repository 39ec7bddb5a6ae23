function main(text)
    return string.upper(text)
end
