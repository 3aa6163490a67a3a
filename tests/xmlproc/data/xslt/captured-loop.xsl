<?xml version="1.0"?>
<!-- Nested loops that capture a value in a variable at each pass: 600 x 600
     passes, each making a fragment that is read once. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:template match="/">
    <out>
      <xsl:for-each select="/r/a">
        <xsl:variable name="hits">
          <xsl:for-each select="/r/a">
            <xsl:variable name="v"><xsl:value-of select="@n"/></xsl:variable>
            <xsl:if test="$v = 0">x</xsl:if>
          </xsl:for-each>
        </xsl:variable>
        <xsl:if test="position() mod 60 = 0"><n><xsl:value-of select="string-length($hits)"/></n></xsl:if>
      </xsl:for-each>
    </out>
  </xsl:template>
</xsl:stylesheet>
